#pragma once

#include <cstdint>
#include <vector>

#include "media/recorder.h"
#include "ui/host.h"

// A host that keeps copies of the frames a window's recording keeps: every
// Recorder::kDefaultEvery-th one shown, the first included.
class RecordedFrames final : public NullHost {
public:
    void ShowFrame(const uint32_t* pixels, int width, int height) override
    {
        if (pixels != nullptr && m_shown++ % Recorder::kDefaultEvery == 0) {
            frames.emplace_back(pixels, pixels + static_cast<size_t>(width) * height);
            this->width = width;
            this->height = height;
        }
    }

    std::vector<std::vector<uint32_t>> frames;
    int width = 0;
    int height = 0;

private:
    int64_t m_shown = 0;
};
