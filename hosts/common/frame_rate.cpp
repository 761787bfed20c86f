#include "hosts/common/frame_rate.h"

#include <charconv>

namespace {

constexpr int64_t kSecondNs = 1000000000;

void AppendFixed(std::string& out, double value, int decimals)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, result.ptr);
}

}  // namespace

bool FrameRateMeter::AddFrame(int64_t nowNs, int64_t frameNs)
{
    if (m_start < 0) {
        // The first frame starts the first second.
        m_start = nowNs;
        return false;
    }
    ++m_frames;
    m_busyNs += frameNs;
    const int64_t elapsed = nowNs - m_start;
    if (elapsed < kSecondNs) {
        return false;
    }
    m_fps = static_cast<double>(m_frames) * kSecondNs / static_cast<double>(elapsed);
    m_frameMs = static_cast<double>(m_busyNs) / static_cast<double>(m_frames) / 1e6;
    m_start = nowNs;
    m_frames = 0;
    m_busyNs = 0;
    return true;
}

std::string FrameRateMeter::Line() const
{
    std::string line = "fps ";
    AppendFixed(line, m_fps, 1);
    line += " frame ";
    AppendFixed(line, m_frameMs, 2);
    line += " ms";
    return line;
}
