#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/media_encoder.h"

class FileOutput;

// What a recording does with a frame while the encoder is a whole queue behind.
enum class WhenBehind {
    Wait,  // the painter waits for room: every frame is recorded (a script)
    Skip,  // the frame is left out and the one before shows longer, so the animation keeps
           // its rate and the file its timing (the window)
};

// How a recording's frames are timed.
enum class FrameTimes {
    // Every `every`-th painted frame, the first one included, shown for every / 100 seconds:
    // the file depends on the frames alone, so a script makes the same bytes every run.
    Steps,
    // Each frame at the moment it was shown, as the clock tells: the file plays as long as
    // the recording ran, whatever the paint rate (the window). Each time is rounded from the
    // clock's own time since the first frame, so rounding never adds up. GIF times are
    // rounded to the nearest slot of every / 100 seconds: a frame is kept when its slot is
    // later than the last kept one's, so no delay is shorter than a slot, the last one's
    // neither. Video times are rounded to the millisecond, and a frame is kept when it is the
    // first shown in its every / 100 seconds.
    Clock,
};

// Records painted frames as a GIF, MP4 or WebM file. Frames are copied into a bounded queue and
// encoded on a worker thread, so a slow encoder does not hold up the painting; memory stays
// the same however long the recording. Stopping finishes the file on that worker too: the
// painter can go on while what is queued is encoded and the file is put in place. When no
// thread can be had for the worker, the painter encodes each frame as it comes and finishes
// the file as it stops: the painting is slower, the file the same.
//
// The file takes the size of the first frame kept. A later frame of another size (the window
// was resized) is cut to it or filled out with white at the right and bottom.
//
// The file is written beside its target and renamed into place when finished: no truncated
// file is ever left under the chosen name, and an old file of that name stays as it was until
// then (for good, when the recording fails).
class Recorder {
public:
    static constexpr int kDefaultEvery = 2;
    static constexpr int kMaxEvery = 6000;  // a frame a minute
    // The queue holds half a second of frames where they fit in kQueueBytes. A frame larger
    // than that is refused: the queue's memory is bounded whatever the canvas.
    static constexpr size_t kQueueBytes = size_t{64} << 20;
    static constexpr size_t kMaxQueueFrames = 25;
    // Larger frames are refused: no player shows them.
    static constexpr int kMaxSide = 16384;

    // How a recording ended.
    struct Outcome {
        std::string path;
        bool done = false;  // the file is in place
        std::string error;  // why not, when not
    };

    Recorder(WhenBehind whenBehind, FrameTimes times);
    // Finishes a recording that is still open, and waits for one being finished.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts recording into `path`, whose extension names the format. False, with the reason
    // in `error`, when already recording or still finishing, for an unknown extension or an
    // `every` out of range, or when no file can be made there.
    bool Start(const std::string& path, int every, std::string& error);

    // Started and not yet stopped.
    bool IsRecording() const { return m_output != nullptr && !m_stopping; }
    // Stopped, and the file is still being finished (or its outcome not yet taken).
    bool IsFinishing() const { return m_stopping; }
    const std::string& Path() const { return m_path; }

    // One painted frame: width x height pixels, 0x00RRGGBB, rows top to bottom, no padding;
    // null pixels (a frame that is gone) are not painted frames. `shownNs` is when it was
    // shown, on the steady clock (Clock timing only). Returns false once the recording has
    // failed: it has then ended, nothing was put in place, and `error` says why.
    bool AddFrame(const uint32_t* pixels, int width, int height, std::string& error);
    bool AddFrameAt(int64_t shownNs, const uint32_t* pixels, int width, int height,
                    std::string& error);

    // Stops taking frames and returns at once; the worker encodes what is queued, finishes the
    // file and renames it into place. With Clock timing the last frame shows until `endNs`
    // (now, for BeginStop). TakeOutcome tells when it is done. Without a worker, the file is
    // finished before this returns.
    void BeginStop();
    void BeginStopAt(int64_t endNs);
    // How the stopped recording ended, once it has; nothing while it is still being finished
    // or when none was stopped. Once taken, the recorder is free for the next recording.
    std::optional<Outcome> TakeOutcome();

    // BeginStop and the wait for the outcome. False, with the reason, when not recording, when
    // no frame was recorded or the file could not be finished; nothing is put in place then.
    bool Stop(std::string& error);
    bool StopAt(int64_t endNs, std::string& error);

    // Of the recording running or last stopped: the frames encoded, and those left out
    // because the encoder was behind.
    int64_t FramesEncoded() const;
    int64_t FramesSkipped() const { return m_skipped; }
    // The queue's slots for frames of the recording's size (0 before its first frame).
    size_t QueueFrames() const { return m_slots.size(); }

    // Now on the steady clock, as AddFrame and BeginStop take it.
    static int64_t NowNs();

private:
    struct Slot {
        std::vector<uint32_t> pixels;
        int64_t tick = 0;
    };

    // Opens the encoder for frames of the first kept frame's size and starts the worker, or
    // leaves the encoding to the painter when no thread can be had.
    bool Open(int width, int height, std::string& error);
    // The tick at which a frame shown at `shownNs` shows in the file, or none when it is not
    // kept.
    std::optional<int64_t> KeptTick(int64_t shownNs);
    // The nearest multiple of m_clockStep ticks to the steady clock's `ns`, counted from the
    // first kept frame (Clock).
    int64_t TickAt(int64_t ns) const;
    // Copies a frame into `slot`, cut or filled out to the recording's size.
    void CopyFrame(const uint32_t* pixels, int width, int height, Slot& slot) const;
    // Copies and encodes a frame on the painter's thread, when there is no worker.
    bool EncodeHere(const uint32_t* pixels, int width, int height, int64_t tick,
                    std::string& error);
    void Work();
    // Finishes the file and puts it in place; on the worker, once the queue is empty.
    Outcome FinishFile();
    void Reset();

    const WhenBehind m_whenBehind;
    const FrameTimes m_times;
    std::string m_path;
    int m_every = kDefaultEvery;
    std::unique_ptr<FileOutput> m_output;
    std::unique_ptr<MediaEncoder> m_encoder;
    MediaFormat m_format = MediaFormat::Gif;
    MediaTick m_tick;
    int64_t m_clockStep = 1;  // the ticks a clock time is rounded to: a slot in a GIF, else 1
    int m_width = 0;   // the canvas size of the first frame kept
    int m_height = 0;
    MediaSize m_size;  // the size of the frames in the file
    int64_t m_painted = 0;
    int64_t m_skipped = 0;
    int64_t m_firstNs = 0;                // when the first kept frame was shown (Clock)
    std::optional<int64_t> m_lastTick;    // of the last frame kept
    bool m_stopping = false;
    // Opened without a worker thread: the painter encodes, with one slot.
    bool m_encodeHere = false;

    // Shared with the worker. The queued frames are the m_queued slots from m_first on, round
    // the ring; the worker encodes the one at m_first without the lock and frees it after.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    size_t m_first = 0;
    size_t m_queued = 0;
    bool m_ending = false;
    int64_t m_endTick = 0;
    std::optional<std::string> m_workerError;
    std::optional<Outcome> m_outcome;
    int64_t m_encoded = 0;
    std::thread m_worker;
};

// For tests: while on, recordings find no thread for their worker, as when the system has none
// to give.
void RefuseRecorderThreadsForTesting(bool refuse);
