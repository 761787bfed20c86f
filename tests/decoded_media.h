#pragma once

// A recording read back with FFmpeg's own demuxers and decoders, as a player would read it.

#include <cstdint>
#include <string>
#include <vector>

struct DecodedMedia {
    std::string error;      // empty when the file was read to its end without an error
    std::string container;  // FFmpeg's name of the demuxer ("gif", "mov,mp4,...", "matroska,webm")
    std::string codec;      // "gif", "h264", "vp9"
    std::string pixelFormat;  // as stored ("bgra", "yuv420p", ...)
    int width = 0;
    int height = 0;
    double frameRate = 0;  // the stream's average frame rate, 0 when not known
    double baseRate = 0;   // the rate at which every frame's time falls on a tick
    int64_t durationMs = 0;        // the file's duration as a player reads it, 0 when unknown
    int64_t endMs = 0;             // when the last frame stops showing, by the packets' times
    std::vector<int64_t> timesMs;  // each frame's presentation time
    // Each frame as 0xFFRRGGBB, as the canvas holds it, width x height, rows top to bottom (when pixels are kept).
    std::vector<std::vector<uint32_t>> frames;
};

// Reads every frame of the file at `path`.
DecodedMedia DecodeMedia(const std::string& path, bool keepPixels = true);
