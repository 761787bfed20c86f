#pragma once

#include <cstdint>
#include <string>

// Frames per second and the cost of a frame, summed up once a second.
class FrameRateMeter {
public:
    // One painted frame that took `frameNs` to make, finished at `nowNs` (any steady clock).
    // Returns true when a second or more has passed since the last summary and a new one is
    // ready.
    bool AddFrame(int64_t nowNs, int64_t frameNs);

    double FramesPerSecond() const { return m_fps; }
    double FrameMs() const { return m_frameMs; }

    // The summary as one line: "fps 91.8 frame 0.41 ms", whatever the process locale.
    std::string Line() const;

private:
    int64_t m_start = -1;
    int64_t m_frames = 0;
    int64_t m_busyNs = 0;
    double m_fps = 0.0;
    double m_frameMs = 0.0;
};
