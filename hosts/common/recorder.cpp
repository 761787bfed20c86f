#include "hosts/common/recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include "app/file_output.h"

namespace {

constexpr uint32_t kWhite = 0x00FFFFFFu;

}  // namespace

Recorder::Recorder(WhenBehind whenBehind) : m_whenBehind(whenBehind) {}

Recorder::~Recorder()
{
    if (IsRecording()) {
        std::string ignored;
        (void)Stop(ignored);
    }
}

bool Recorder::Start(const std::string& path, int every, std::string& error)
{
    if (IsRecording()) {
        error = "already recording to " + m_path;
        return false;
    }
    const std::optional<MediaFormat> format = MediaFormatOf(path);
    if (!format) {
        error = "the name must end in .gif, .mp4 or .webm";
        return false;
    }
    if (every < 1 || every > kMaxEvery) {
        error = "every must be from 1 to " + std::to_string(kMaxEvery);
        return false;
    }
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        error = "a folder has that name";
        return false;
    }
    errno = 0;
    auto output = std::make_unique<FileOutput>(path);
    if (!output->IsOpen()) {
        const int reason = errno;
        error = "no file can be made there";
        if (reason != 0) {
            error += std::string(": ") + std::strerror(reason);
        }
        return false;
    }
    m_path = path;
    m_every = every;
    m_format = *format;
    m_output = std::move(output);
    m_painted = 0;
    m_skipped = 0;
    m_encoded = 0;
    return true;
}

bool Recorder::Open(int width, int height, std::string& error)
{
    if (width > kMaxSide || height > kMaxSide) {
        error = "frames larger than " + std::to_string(kMaxSide) + " pixels on a side (" +
                std::to_string(width) + " x " + std::to_string(height) + ") cannot be recorded";
        return false;
    }
    m_width = width;
    m_height = height;
    m_size = EncodedSize(m_format, width, height);
    const size_t frameBytes = static_cast<size_t>(m_size.width) * m_size.height * 4;
    const size_t frames = std::clamp(kQueueBytes / frameBytes, kMinQueueFrames, kMaxQueueFrames);
    try {
        m_slots.resize(frames);
        for (Slot& slot : m_slots) {
            slot.pixels.assign(static_cast<size_t>(m_size.width) * m_size.height, kWhite);
        }
    } catch (const std::bad_alloc&) {
        error = "no memory for " + std::to_string(width) + " x " + std::to_string(height) +
                " frames";
        return false;
    }
    m_encoder = std::make_unique<MediaEncoder>(m_format, m_every, *m_output);
    if (!m_encoder->Open(m_size, error)) {
        return false;
    }
    m_worker = std::thread(&Recorder::Work, this);
    return true;
}

bool Recorder::AddFrame(const uint32_t* pixels, int width, int height, std::string& error)
{
    if (!IsRecording() || pixels == nullptr || width <= 0 || height <= 0) {
        return true;
    }
    const int64_t painted = m_painted++;
    if (painted % m_every != 0) {
        return true;
    }
    if (!m_worker.joinable() && !Open(width, height, error)) {
        Reset();
        return false;
    }
    std::unique_lock lock(m_mutex);
    if (m_queued == m_slots.size()) {
        if (m_whenBehind == WhenBehind::Skip && !m_workerError) {
            ++m_skipped;
            return true;
        }
        m_changed.wait(lock, [this] { return m_queued < m_slots.size() || m_workerError; });
    }
    if (m_workerError) {
        error = *m_workerError;
        lock.unlock();
        (void)StopWorker();
        Reset();
        return false;
    }
    Slot& slot = m_slots[(m_first + m_queued) % m_slots.size()];
    lock.unlock();
    // The worker touches only queued slots, and this one is not queued yet.
    CopyFrame(pixels, width, height, slot);
    slot.index = painted / m_every;
    lock.lock();
    ++m_queued;
    m_changed.notify_all();
    return true;
}

void Recorder::CopyFrame(const uint32_t* pixels, int width, int height, Slot& slot) const
{
    const size_t rowWidth = static_cast<size_t>(m_size.width);
    const size_t copied = static_cast<size_t>(std::min(width, m_size.width));
    for (int y = 0; y < m_size.height; ++y) {
        uint32_t* to = slot.pixels.data() + static_cast<size_t>(y) * rowWidth;
        if (y < height) {
            std::copy_n(pixels + static_cast<size_t>(y) * static_cast<size_t>(width), copied, to);
            std::fill(to + copied, to + rowWidth, kWhite);
        } else {
            std::fill(to, to + rowWidth, kWhite);
        }
    }
}

void Recorder::Work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_queued > 0 || m_ending; });
        if (m_queued == 0) {
            return;
        }
        const Slot& slot = m_slots[m_first];
        lock.unlock();
        std::string error;
        const bool encoded = m_encoder->Encode(slot.pixels.data(), slot.index, error);
        lock.lock();
        m_first = (m_first + 1) % m_slots.size();
        --m_queued;
        if (encoded) {
            ++m_encoded;
        } else {
            // Nothing more goes into a file that failed; the painter learns of it next.
            m_workerError = error;
            m_queued = 0;
            m_changed.notify_all();
            return;
        }
        m_changed.notify_all();
    }
}

std::optional<std::string> Recorder::StopWorker()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
        m_changed.notify_all();
    }
    if (m_worker.joinable()) {
        m_worker.join();
    }
    const std::lock_guard lock(m_mutex);
    return m_workerError;
}

bool Recorder::Stop(std::string& error)
{
    if (!IsRecording()) {
        error = "not recording";
        return false;
    }
    bool done = false;
    if (!m_worker.joinable()) {
        error = "no frame was recorded";
    } else if (const std::optional<std::string> failure = StopWorker()) {
        error = *failure;
    } else if (m_encoder->Finish(error)) {
        errno = 0;
        done = m_output->Commit();
        if (!done) {
            const int reason = errno;
            error = "the file could not be put in place";
            if (reason != 0) {
                error += std::string(": ") + std::strerror(reason);
            }
        }
    }
    Reset();
    return done;
}

void Recorder::Reset()
{
    m_encoder.reset();
    // An output that was not committed takes its temporary file with it.
    m_output.reset();
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_first = 0;
    m_queued = 0;
    m_ending = false;
    m_workerError.reset();
}

int64_t Recorder::FramesEncoded() const
{
    const std::lock_guard lock(m_mutex);
    return m_encoded;
}
