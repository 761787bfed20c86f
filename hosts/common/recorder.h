#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/common/media_encoder.h"

class FileOutput;

// What a recording does with a frame while the encoder is a whole queue behind.
enum class WhenBehind {
    Wait,  // the painter waits for room: every frame is recorded (a script)
    Skip,  // the frame is left out and the one before shows longer, so the animation keeps
           // its rate and the file its timing (the window)
};

// Records painted frames as a GIF, MP4 or WebM file. Every `every`-th painted frame is kept,
// the first one included, and shown for every / 100 seconds: the pump paints about 100 times
// a second. Frames are copied into a bounded queue and encoded on a worker thread, so a slow
// encoder does not hold up the painting; memory stays the same however long the recording.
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
    // The queue holds half a second of frames where they fit in kQueueBytes, and at least
    // kMinQueueFrames: enough to ride out a slow moment of the encoder or the machine.
    static constexpr size_t kQueueBytes = size_t{48} << 20;
    static constexpr size_t kMinQueueFrames = 3;
    static constexpr size_t kMaxQueueFrames = 25;
    // Larger frames are refused: no player shows them, and the queue would take gigabytes.
    static constexpr int kMaxSide = 16384;

    explicit Recorder(WhenBehind whenBehind);
    // Finishes a recording that is still open.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts recording into `path`, whose extension names the format. False, with the reason
    // in `error`, when already recording, for an unknown extension or an `every` out of range,
    // or when no file can be made there.
    bool Start(const std::string& path, int every, std::string& error);

    bool IsRecording() const { return m_output != nullptr; }
    const std::string& Path() const { return m_path; }

    // One painted frame: width x height pixels, 0x00RRGGBB, rows top to bottom, no padding;
    // null pixels (a frame that is gone) are not painted frames. Returns false once the
    // recording has failed: it has then ended, nothing was put in place, and `error` says why.
    bool AddFrame(const uint32_t* pixels, int width, int height, std::string& error);

    // Encodes what is queued, finishes the file and renames it into place. False, with the
    // reason, when no frame was recorded or the file could not be finished; nothing is put in
    // place then. The recorder is free for the next recording either way.
    bool Stop(std::string& error);

    // Of the recording running or last stopped: the frames encoded, and those left out
    // because the encoder was behind.
    int64_t FramesEncoded() const;
    int64_t FramesSkipped() const { return m_skipped; }

private:
    struct Slot {
        std::vector<uint32_t> pixels;
        int64_t index = 0;
    };

    // Opens the encoder for frames of the first kept frame's size and starts the worker.
    bool Open(int width, int height, std::string& error);
    // Copies a frame into `slot`, cut or filled out to the recording's size.
    void CopyFrame(const uint32_t* pixels, int width, int height, Slot& slot) const;
    void Work();
    // Ends the worker after it has encoded what is queued; the worker's error, if any.
    std::optional<std::string> StopWorker();
    void Reset();

    const WhenBehind m_whenBehind;
    std::string m_path;
    int m_every = kDefaultEvery;
    std::unique_ptr<FileOutput> m_output;
    std::unique_ptr<MediaEncoder> m_encoder;
    MediaFormat m_format = MediaFormat::Gif;
    int m_width = 0;   // the canvas size of the first frame kept
    int m_height = 0;
    MediaSize m_size;  // the size of the frames in the file
    int64_t m_painted = 0;
    int64_t m_skipped = 0;

    // Shared with the worker. The queued frames are the m_queued slots from m_first on, round
    // the ring; the worker encodes the one at m_first without the lock and frees it after.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    size_t m_first = 0;
    size_t m_queued = 0;
    bool m_ending = false;
    std::optional<std::string> m_workerError;
    int64_t m_encoded = 0;
    std::thread m_worker;
};
