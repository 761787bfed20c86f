#include "media/recorder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <system_error>

#include <sys/stat.h>

#include "tools/file_output.h"

namespace {

// The frames' white (0xFFRRGGBB), for the rows and columns a smaller frame leaves.
constexpr uint32_t kWhite = 0xFFFFFFFFu;

std::atomic<bool> g_refuseThreads{false};

}  // namespace

void RefuseRecorderThreadsForTesting(bool refuse) { g_refuseThreads = refuse; }

Recorder::Recorder(WhenBehind whenBehind, FrameTimes times)
    : m_whenBehind(whenBehind), m_times(times)
{
}

// The worker uses this object's members and a std::thread may not be destroyed while joinable, so
// both branches wait for the result and join.
Recorder::~Recorder()
{
    std::string ignored;
    if (IsRecording()) {
        (void)Stop(ignored);
    } else if (m_stopping) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_outcome.has_value(); });
        // TakeOutcome locks m_mutex itself, and a std::mutex cannot be locked twice by one thread.
        lock.unlock();
        (void)TakeOutcome();
    }
}

// The steady clock never goes back, so later frames cannot get earlier times when the system's
// clock is set.
int64_t Recorder::NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Recorder::Start(const std::string& path, int every, std::string& error)
{
    if (IsRecording()) {
        error = "already recording to " + m_path;
        return false;
    }
    if (m_stopping) {
        error = "still saving " + m_path;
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
    auto output = std::make_unique<FileOutput>(path);
    if (!output->IsOpen()) {
        error = "no file can be made there: " + output->ErrorText();
        return false;
    }
    m_path = path;
    m_every = every;
    m_format = *format;
    // A script's frames show for `every` hundredths each. The clock's are timed in
    // hundredths in a GIF, whose delays are hundredths, each rounded to a whole slot of
    // `every` of them: a frame one hundredth after the one before would show for one, which
    // many players stretch to ten. A video's are timed to the millisecond.
    m_clockStep = 1;
    if (m_times == FrameTimes::Steps) {
        m_tick = MediaTick{every, 100};
    } else if (m_format == MediaFormat::Gif) {
        m_tick = MediaTick{1, 100};
        m_clockStep = every;
    } else {
        m_tick = MediaTick{1, 1000};
    }
    m_output = std::move(output);
    m_painted = 0;
    m_skipped = 0;
    m_encoded = 0;
    m_lastTick.reset();
    return true;
}

bool Recorder::Open(int width, int height, std::string& error)
{
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width > kMaxSide || height > kMaxSide) {
        error = "frames larger than " + std::to_string(kMaxSide) + " pixels on a side (" + size +
                ") cannot be recorded";
        return false;
    }
    const MediaSize encoded = EncodedSize(m_format, width, height);
    const size_t frameBytes = static_cast<size_t>(encoded.width) * encoded.height * 4;
    const size_t frames = std::min(kQueueBytes / frameBytes, kMaxQueueFrames);
    if (frames == 0) {
        // A video's frame is made even on both sides first, which the limit counts.
        const std::string padded =
            encoded.width == width && encoded.height == height
                ? std::string()
                : " (" + std::to_string(encoded.width) + " x " + std::to_string(encoded.height) +
                      " once made even for MP4 and WebM)";
        error = "frames of " + size + " pixels" + padded +
                " cannot be recorded: a frame may take at most " +
                std::to_string(kQueueBytes >> 20) + " MiB";
        return false;
    }
    m_width = width;
    m_height = height;
    m_size = encoded;
    try {
        m_slots.resize(frames);
        for (Slot& slot : m_slots) {
            slot.pixels.assign(static_cast<size_t>(m_size.width) * m_size.height, kWhite);
        }
    } catch (const std::bad_alloc&) {
        error = "no memory for " + size + " frames";
        return false;
    }
    m_encoder = std::make_unique<MediaEncoder>(m_format, m_tick, MediaTick{m_every, 100},
                                               *m_output);
    if (!m_encoder->Open(m_size, error)) {
        return false;
    }
    try {
        if (g_refuseThreads) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        m_worker = std::thread(&Recorder::Work, this);
    } catch (const std::exception&) {
        // std::system_error without a thread to be had, std::bad_alloc without the memory for
        // one: the painter encodes, and needs a single slot.
        m_encodeHere = true;
        m_slots.resize(1);
    }
    return true;
}

// Gives the tick of a frame to be kept, or nothing for one to be dropped. In steps with `every` at
// 3, paintings 0, 3 and 6 become ticks 0, 1 and 2.
std::optional<int64_t> Recorder::KeptTick(int64_t shownNs)
{
    int64_t tick = 0;
    if (m_times == FrameTimes::Steps) {
        const int64_t painted = m_painted++;
        if (painted % m_every != 0) {
            return std::nullopt;
        }
        tick = painted / m_every;
    } else {
        ++m_painted;
        if (!m_lastTick) {
            m_firstNs = shownNs;
        } else {
            // Rounded from the first frame on: each frame's time is as near the clock's as
            // its unit allows, and the errors never add up.
            tick = TickAt(shownNs);
            // One frame in each `every` hundredths of a second. A GIF's ticks are whole slots,
            // so a kept frame is at least a slot after the one before.
            const int64_t slot = int64_t{m_every} * m_tick.den / (int64_t{100} * m_tick.num);
            // With `every` at 4 and millisecond ticks a slot is 40 ticks: after a frame at tick 0,
            // one at 39 is dropped and one at 41 kept, then 79 is dropped and 80 kept. A later
            // slot also means a larger tick, which the encoder requires.
            if (tick / slot <= *m_lastTick / slot) {
                return std::nullopt;
            }
        }
    }
    // Set before the frame is queued, so a frame skipped for a full queue still uses up its tick.
    m_lastTick = tick;
    return tick;
}

int64_t Recorder::TickAt(int64_t ns) const
{
    const int64_t elapsed = std::max<int64_t>(0, ns - m_firstNs);
    const int64_t stepNs = int64_t{1000000000} * m_tick.num / m_tick.den * m_clockStep;
    return (elapsed + stepNs / 2) / stepNs * m_clockStep;
}

bool Recorder::AddFrame(const uint32_t* pixels, int width, int height, std::string& error)
{
    return AddFrameAt(m_times == FrameTimes::Clock ? NowNs() : 0, pixels, width, height, error);
}

// False means that the recording has been given up and cleared away. True does not promise a frame
// in the file: it is also the answer when nothing is recording, the frame is empty, its tick is
// not kept or the queue is full and skipping is allowed.
bool Recorder::AddFrameAt(int64_t shownNs, const uint32_t* pixels, int width, int height,
                          std::string& error)
{
    if (!IsRecording() || pixels == nullptr || width <= 0 || height <= 0) {
        return true;
    }
    const std::optional<int64_t> tick = KeptTick(shownNs);
    if (!tick) {
        return true;
    }
    if (!m_encoder && !Open(width, height, error)) {
        Reset();
        return false;
    }
    if (m_encodeHere) {
        return EncodeHere(pixels, width, height, *tick, error);
    }
    std::unique_lock lock(m_mutex);
    if (m_queued == m_slots.size()) {
        // Once the worker has failed, even a skipping recorder goes on to the error below instead
        // of counting skips.
        if (m_whenBehind == WhenBehind::Skip && !m_workerError) {
            ++m_skipped;
            return true;
        }
        m_changed.wait(lock, [this] { return m_queued < m_slots.size() || m_workerError; });
    }
    if (m_workerError) {
        error = *m_workerError;
        lock.unlock();
        // The worker has returned after the failure.
        m_worker.join();
        Reset();
        return false;
    }
    // The first free place in the ring: with 4 slots, m_first 3 and 2 queued, it is slot 1. It
    // stays right while unlocked, because the worker moves m_first up as it takes m_queued down.
    Slot& slot = m_slots[(m_first + m_queued) % m_slots.size()];
    lock.unlock();
    // The worker touches only queued slots, and this one is not queued yet.
    CopyFrame(pixels, width, height, slot);
    slot.tick = *tick;
    lock.lock();
    // Counted only after pixels and tick are in place, as this is what hands the slot to the
    // worker.
    ++m_queued;
    m_changed.notify_all();
    return true;
}

// Fits a canvas that changed size to the size fixed at the first frame. In a 640 x 480 recording,
// an 800 x 400 frame loses its right 160 columns and gets 80 white rows below.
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

bool Recorder::EncodeHere(const uint32_t* pixels, int width, int height, int64_t tick,
                          std::string& error)
{
    Slot& slot = m_slots.front();
    CopyFrame(pixels, width, height, slot);
    if (!m_encoder->Encode(slot.pixels.data(), tick, error)) {
        Reset();
        return false;
    }
    const std::lock_guard lock(m_mutex);
    ++m_encoded;
    return true;
}

// Holds the lock for the counters but not while encoding, so the painter can queue frames
// meanwhile. Queued frames come before m_ending, so a stop loses none of them.
void Recorder::Work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_queued > 0 || m_ending; });
        if (m_queued == 0) {
            // Stopped, and every frame is in: the file is finished here, off the painter's
            // thread. The painter touches neither the encoder nor the output once stopped.
            lock.unlock();
            Outcome outcome = FinishFile();
            lock.lock();
            m_outcome = std::move(outcome);
            m_changed.notify_all();
            return;
        }
        // The slot stays counted in m_queued until it is encoded, which keeps the painter from
        // overwriting it.
        const Slot& slot = m_slots[m_first];
        lock.unlock();
        std::string error;
        const bool encoded = m_encoder->Encode(slot.pixels.data(), slot.tick, error);
        lock.lock();
        m_first = (m_first + 1) % m_slots.size();
        --m_queued;
        if (encoded) {
            ++m_encoded;
        } else {
            // Nothing more goes into a file that failed; the painter learns of it next.
            m_workerError = error;
            m_queued = 0;
            // If the stop came first, the result must be given here; otherwise BeginStopAt makes
            // it from m_workerError. Either way no waiter is left without one.
            if (m_ending) {
                m_outcome = Outcome{m_path, false, error};
            }
            m_changed.notify_all();
            return;
        }
        m_changed.notify_all();
    }
}

// Runs without the lock, on the worker or, when there is none, on the painter. The output is
// committed only after the encoder has written the file's end.
Recorder::Outcome Recorder::FinishFile()
{
    Outcome outcome{m_path, false, {}};
    if (!m_encoder->Finish(m_endTick, outcome.error)) {
        return outcome;
    }
    outcome.done = m_output->Commit();
    if (!outcome.done) {
        outcome.error = "the file could not be put in place: " + m_output->ErrorText();
    }
    return outcome;
}

void Recorder::BeginStop() { BeginStopAt(m_times == FrameTimes::Clock ? NowNs() : 0); }

void Recorder::BeginStopAt(int64_t endNs)
{
    if (!IsRecording()) {
        return;
    }
    m_stopping = true;
    if (!m_encoder) {
        m_outcome = Outcome{m_path, false, "no frame was recorded"};
        return;
    }
    // The last frame shows until the stop: a step in a script, the moment itself in the
    // window, rounded as the frames are and no sooner than the frames follow each other.
    int64_t endTick = *m_lastTick + 1;
    if (m_times == FrameTimes::Clock) {
        endTick = std::max(*m_lastTick + m_clockStep, TickAt(endNs));
    }
    if (m_encodeHere) {
        m_endTick = endTick;
        Outcome outcome = FinishFile();
        const std::lock_guard lock(m_mutex);
        m_outcome = std::move(outcome);
        return;
    }
    const std::lock_guard lock(m_mutex);
    m_endTick = endTick;
    m_ending = true;
    if (m_workerError && !m_outcome) {
        // The worker has already given up on the file.
        m_outcome = Outcome{m_path, false, *m_workerError};
    }
    m_changed.notify_all();
}

// Can be polled: it gives nothing until the result is there, then joins the worker, which has no
// work left by then.
std::optional<Recorder::Outcome> Recorder::TakeOutcome()
{
    if (!m_stopping) {
        return std::nullopt;
    }
    std::optional<Outcome> outcome;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_outcome) {
            return std::nullopt;
        }
        outcome = std::move(m_outcome);
    }
    if (m_worker.joinable()) {
        m_worker.join();
    }
    Reset();
    return outcome;
}

bool Recorder::Stop(std::string& error)
{
    return StopAt(m_times == FrameTimes::Clock ? NowNs() : 0, error);
}

bool Recorder::StopAt(int64_t endNs, std::string& error)
{
    if (!IsRecording()) {
        error = "not recording";
        return false;
    }
    BeginStopAt(endNs);
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_outcome.has_value(); });
    }
    const std::optional<Outcome> outcome = TakeOutcome();
    if (!outcome->done) {
        error = outcome->error;
    }
    return outcome->done;
}

// The worker must be joined or never started, as its slots and encoder go here. The encoder goes
// before the output it writes to. The count of encoded frames stays until the next Start.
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
    m_stopping = false;
    m_encodeHere = false;
    m_workerError.reset();
    m_outcome.reset();
}

int64_t Recorder::FramesEncoded() const
{
    const std::lock_guard lock(m_mutex);
    return m_encoded;
}
