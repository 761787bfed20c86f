#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class FileOutput;

// The kinds of file a recording can be.
enum class MediaFormat {
    Gif,   // FFmpeg's GIF encoder, two colours, exact pixels
    Mp4,   // H.264, yuv420p
    WebM,  // VP9, yuv420p
};

// The format that a file name asks for by its extension (.gif, .mp4, .webm, in any case), or
// none.
std::optional<MediaFormat> MediaFormatOf(std::string_view path);

// The size of the frames a file of `format` holds for a canvas of width x height: the same
// for GIF, rounded up to even for video (yuv420p halves the colour planes).
struct MediaSize {
    int width = 0;
    int height = 0;
};
MediaSize EncodedSize(MediaFormat format, int width, int height);

// The unit of a file's frame times: a tick lasts num / den seconds.
struct MediaTick {
    int num = 1;
    int den = 100;
};

// One file written through FFmpeg's libraries: opened for one frame size, fed frames in
// order, finished once. Each frame carries the tick from which it shows; it shows until the
// next frame's tick, and the last one until the end that Finish is given.
// Not thread-safe: one thread at a time uses it.
class MediaEncoder {
public:
    // `output` receives the file's bytes and must outlive the encoder. `nominalFrame` is the
    // time between frames that a player is told to expect; the frames' own times rule.
    MediaEncoder(MediaFormat format, MediaTick tick, MediaTick nominalFrame, FileOutput& output);
    ~MediaEncoder();
    MediaEncoder(const MediaEncoder&) = delete;
    MediaEncoder& operator=(const MediaEncoder&) = delete;

    // Sets the encoder up for frames of EncodedSize and writes the file's header. On failure
    // `error` says why and nothing else succeeds.
    bool Open(MediaSize size, std::string& error);

    // Encodes one frame of the opened size (0x00RRGGBB, rows top to bottom, no padding) that
    // shows from `tick` on. Ticks grow strictly; the frame before shows until this one.
    bool Encode(const uint32_t* pixels, int64_t tick, std::string& error);

    // Drains the encoder and writes the file's end; the last frame shows until `endTick`
    // (at least one tick). The output is not committed here.
    bool Finish(int64_t endTick, std::string& error);

private:
    struct Codec;
    std::unique_ptr<Codec> m_codec;
};
