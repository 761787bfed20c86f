// Recordings written by the recorder and read back with FFmpeg's own decoders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "app/torvelle_app.h"
#include "decoded_media.h"
#include "media/recorder.h"
#include "recorded_frames.h"
#include "render/pixel_surface.h"
#include "test_support.h"
#include "ui/host.h"
#include "ui/window_input.h"

namespace {

// A frame that differs from each other frame: a white field with a black border and a black
// column at x = 1 + n, so that frames out of order or lost show up.
std::vector<uint32_t> TestFrame(int width, int height, int n)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, kWhite);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            if (border || x == 1 + n % (width - 2)) {
                pixels[static_cast<size_t>(y) * width + x] = kBlack;
            }
        }
    }
    return pixels;
}

// The luma of a pixel, 0 to 255.
int Luma(uint32_t p)
{
    return static_cast<int>((((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) /
                            1000);
}

// The mean difference of luma between a decoded frame (`decodedWidth` wide) and the canvas
// frame it came from, over the canvas's pixels.
double MeanLumaError(const std::vector<uint32_t>& decoded, int decodedWidth,
                     const std::vector<uint32_t>& canvas, int width, int height)
{
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            sum += std::abs(Luma(decoded[static_cast<size_t>(y) * decodedWidth + x]) -
                            Luma(canvas[static_cast<size_t>(y) * width + x]));
        }
    }
    return sum / (static_cast<double>(width) * height);
}

// The sizes of the colour tables of a GIF file, as the format lays them out: the global one
// (0 for none), then each image's own. Empty when the file is not a well-formed GIF.
struct GifTables {
    int global = 0;
    std::vector<int> images;
};
std::optional<GifTables> ReadGifTables(const std::string& bytes)
{
    const auto byte = [&bytes](size_t at) { return static_cast<uint8_t>(bytes[at]); };
    const auto tableSize = [](uint8_t packed) { return packed & 0x80 ? 2 << (packed & 7) : 0; };
    // Skips a chain of sub-blocks; false when it runs past the end.
    const auto skipBlocks = [&](size_t& at) {
        while (at < bytes.size() && byte(at) != 0) {
            at += 1 + byte(at);
        }
        return at++ < bytes.size();
    };
    if (bytes.size() < 13 || bytes.compare(0, 6, "GIF89a") != 0) {
        return std::nullopt;
    }
    GifTables tables;
    tables.global = tableSize(byte(10));
    size_t at = 13 + 3 * static_cast<size_t>(tables.global);
    while (at < bytes.size()) {
        const uint8_t kind = byte(at);
        if (kind == 0x3B) {
            return tables;
        }
        if (kind == 0x21 && at + 2 < bytes.size()) {
            at += 2;
        } else if (kind == 0x2C && at + 11 < bytes.size()) {
            const int local = tableSize(byte(at + 9));
            tables.images.push_back(local);
            at += 10 + 3 * static_cast<size_t>(local) + 1;
        } else {
            return std::nullopt;
        }
        if (!skipBlocks(at)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

TEST_F(TempDirTest, GifFramesEachCarryATwoColourTable)
{
    Recorder recorder(WhenBehind::Wait, FrameTimes::Steps);
    std::string error;
    ASSERT_TRUE(recorder.Start("two.gif", 1, error)) << error;
    for (int n = 0; n < 5; ++n) {
        const std::vector<uint32_t> frame = TestFrame(30, 20, n);
        ASSERT_TRUE(recorder.AddFrame(frame.data(), 30, 20, error)) << error;
    }
    ASSERT_TRUE(recorder.Stop(error)) << error;
    const std::optional<GifTables> tables = ReadGifTables(ReadFile("two.gif"));
    ASSERT_TRUE(tables.has_value());
    EXPECT_EQ(tables->global, 0);
    EXPECT_EQ(tables->images, std::vector<int>(5, 2));
}

struct FormatCase {
    const char* name;
    const char* file;
    int width;
    int height;
    int every;
    const char* codec;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class RecordedFormat : public TempDirTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(RecordedFormat, DecodesToTheKeptFramesAtTheirTimes)
{
    const FormatCase& c = GetParam();
    constexpr int kPainted = 13;
    Recorder recorder(WhenBehind::Wait, FrameTimes::Steps);
    std::string error;
    ASSERT_TRUE(recorder.Start(c.file, c.every, error)) << error;
    std::vector<std::vector<uint32_t>> kept;
    for (int n = 0; n < kPainted; ++n) {
        const std::vector<uint32_t> frame = TestFrame(c.width, c.height, n);
        ASSERT_TRUE(recorder.AddFrame(frame.data(), c.width, c.height, error)) << error;
        if (n % c.every == 0) {
            kept.push_back(frame);
        }
    }
    // Nothing is under the name until the recording is finished.
    EXPECT_EQ(DirectoryNames(m_dir), std::vector<std::string>{});
    ASSERT_TRUE(recorder.Stop(error)) << error;
    EXPECT_EQ(DirectoryNames(m_dir), std::vector<std::string>{c.file});
    EXPECT_EQ(recorder.FramesEncoded(), static_cast<int64_t>(kept.size()));

    const DecodedMedia media = DecodeMedia(c.file);
    ASSERT_EQ(media.error, "");
    EXPECT_EQ(media.codec, c.codec);
    const bool video = std::string(c.codec) != "gif";
    // Video frames are padded to even sizes.
    const int width = video ? (c.width + 1) / 2 * 2 : c.width;
    const int height = video ? (c.height + 1) / 2 * 2 : c.height;
    EXPECT_EQ(media.width, width);
    EXPECT_EQ(media.height, height);
    ASSERT_EQ(media.frames.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        // Frame i shows from i * every hundredths of a second.
        EXPECT_EQ(media.timesMs[i], static_cast<int64_t>(i) * c.every * 10);
        if (!video) {
            EXPECT_TRUE(media.frames[i] == kept[i]) << "GIF frames must be exact";
            continue;
        }
        EXPECT_LT(MeanLumaError(media.frames[i], width, kept[i], c.width, c.height), 6.0);
        // The moving column is dark, the padding white.
        const int column = 1 + static_cast<int>(i) * c.every % (c.width - 2);
        EXPECT_LT(Luma(media.frames[i][static_cast<size_t>(c.height / 2) * width + column]), 80);
        for (int y = 0; y < height; ++y) {
            for (int x = c.width; x < width; ++x) {
                EXPECT_GT(Luma(media.frames[i][static_cast<size_t>(y) * width + x]), 200);
            }
        }
        for (int x = 0; x < width && height > c.height; ++x) {
            EXPECT_GT(Luma(media.frames[i][static_cast<size_t>(c.height) * width + x]), 200);
        }
    }
    if (video) {
        EXPECT_NEAR(media.frameRate, 100.0 / c.every, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RecordedFormat,
    ::testing::Values(FormatCase{"GifEveryStep", "a.gif", 40, 30, 1, "gif"},
                      FormatCase{"GifOddSizeDefaultStep", "a.GIF", 33, 17, 2, "gif"},
                      FormatCase{"Mp4EveryStep", "a.mp4", 64, 48, 1, "h264"},
                      FormatCase{"Mp4OddSize", "a.mp4", 65, 47, 2, "h264"},
                      FormatCase{"WebMOddSize", "a.webm", 33, 17, 2, "vp9"},
                      FormatCase{"WebMEveryThird", "a.WebM", 64, 48, 3, "vp9"}),
    [](const auto& info) { return std::string(info.param.name); });

// How a decoded frame keeps one-pixel black lines on white: the mean luma error, and the
// shares of the canvas's black pixels that decode dark (below 100) and of its white pixels
// that decode light (above 200).
struct LineKeeping {
    double meanError = 0;
    double darkShare = 0;
    double lightShare = 0;
};

LineKeeping KeepingOf(const std::vector<uint32_t>& decoded, int decodedWidth,
                      const std::vector<uint32_t>& canvas, int width, int height)
{
    int64_t black = 0;
    int64_t dark = 0;
    int64_t white = 0;
    int64_t light = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int luma = Luma(decoded[static_cast<size_t>(y) * decodedWidth + x]);
            if (canvas[static_cast<size_t>(y) * width + x] == kBlack) {
                ++black;
                dark += luma < 100;
            } else {
                ++white;
                light += luma > 200;
            }
        }
    }
    return {MeanLumaError(decoded, decodedWidth, canvas, width, height),
            black > 0 ? static_cast<double>(dark) / static_cast<double>(black) : 1.0,
            white > 0 ? static_cast<double>(light) / static_cast<double>(white) : 1.0};
}

class StartUpFieldRecording : public TempDirTest,
                              public ::testing::WithParamInterface<const char*> {};

// A second of the start-up field as the window records it: its lines stay dark and its white
// white in every frame, and the file stays under 4.5 MB for ten seconds (9,000 bytes a frame
// at 50 frames a second).
TEST_P(StartUpFieldRecording, KeepsItsLinesWithinItsSize)
{
    constexpr int kFrames = 50;
    constexpr double kBytesPerFrame = 9000;
    constexpr double kMaxMeanError = 1.5;
    constexpr double kMinDarkShare = 0.97;
    constexpr double kMinLightShare = 0.995;
    RecordedFrames canvas;
    CTorvelleApp app;
    app.InitInstance(&canvas);
    for (long i = 0; static_cast<int>(canvas.frames.size()) < kFrames; ++i) {
        app.OnIdle(i);
    }
    ASSERT_EQ(canvas.width, 546);
    ASSERT_EQ(canvas.height, 572);
    for (const std::vector<uint32_t>& frame : canvas.frames) {
        ASSERT_TRUE(std::all_of(frame.begin(), frame.end(),
                                [](uint32_t p) { return p == kBlack || p == kWhite; }));
    }

    const std::string file = GetParam();
    Recorder recorder(WhenBehind::Wait, FrameTimes::Steps);
    std::string error;
    ASSERT_TRUE(recorder.Start(file, Recorder::kDefaultEvery, error)) << error;
    for (const std::vector<uint32_t>& frame : canvas.frames) {
        // The paint in between is not recorded.
        for (int paint = 0; paint < Recorder::kDefaultEvery; ++paint) {
            ASSERT_TRUE(recorder.AddFrame(frame.data(), canvas.width, canvas.height, error))
                << error;
        }
    }
    ASSERT_TRUE(recorder.Stop(error)) << error;
    const auto bytes = static_cast<double>(std::filesystem::file_size(file));

    const DecodedMedia media = DecodeMedia(file);
    ASSERT_EQ(media.error, "");
    ASSERT_EQ(media.frames.size(), canvas.frames.size());
    for (size_t i = 0; i < media.frames.size(); ++i) {
        const LineKeeping keeping = KeepingOf(media.frames[i], media.width, canvas.frames[i],
                                              canvas.width, canvas.height);
        EXPECT_LE(keeping.meanError, kMaxMeanError) << "frame " << i;
        EXPECT_GE(keeping.darkShare, kMinDarkShare) << "frame " << i;
        EXPECT_GE(keeping.lightShare, kMinLightShare) << "frame " << i;
        if (HasFailure()) {
            break;  // the first frame that fails is enough
        }
    }
    EXPECT_LE(bytes, kFrames * kBytesPerFrame);
}

INSTANTIATE_TEST_SUITE_P(Formats, StartUpFieldRecording, ::testing::Values("a.mp4", "a.webm"),
                         [](const auto& info) {
                             return std::string(info.param).substr(2);
                         });

TEST_F(TempDirTest, RecordingTakesTheFirstFramesSizeAndCutsOrFillsLaterOnes)
{
    Recorder recorder(WhenBehind::Wait, FrameTimes::Steps);
    std::string error;
    ASSERT_TRUE(recorder.Start("sizes.gif", 1, error)) << error;
    const std::vector<uint32_t> first = TestFrame(8, 6, 0);
    const std::vector<uint32_t> wider = TestFrame(10, 4, 1);
    ASSERT_TRUE(recorder.AddFrame(first.data(), 8, 6, error));
    ASSERT_TRUE(recorder.AddFrame(wider.data(), 10, 4, error));
    ASSERT_TRUE(recorder.Stop(error)) << error;

    const DecodedMedia media = DecodeMedia("sizes.gif");
    ASSERT_EQ(media.error, "");
    ASSERT_EQ(media.frames.size(), 2u);
    EXPECT_EQ(media.width, 8);
    EXPECT_EQ(media.height, 6);
    std::vector<uint32_t> expected(8 * 6, kWhite);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            expected[static_cast<size_t>(y) * 8 + x] = wider[static_cast<size_t>(y) * 10 + x];
        }
    }
    EXPECT_TRUE(media.frames[1] == expected);
}

struct StartCase {
    const char* name;
    const char* path;
    int every;
    const char* error;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class RefusedStart : public TempDirTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(RefusedStart, SaysWhyAndMakesNoFile)
{
    const StartCase& c = GetParam();
    std::filesystem::create_directory("folder.gif");
    ASSERT_EQ(mkfifo("pipe.mp4", 0600), 0);
    Recorder recorder(WhenBehind::Wait, FrameTimes::Steps);
    std::string error;
    EXPECT_FALSE(recorder.Start(c.path, c.every, error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_EQ(DirectoryNames(m_dir), (std::vector<std::string>{"folder.gif", "pipe.mp4"}));
    EXPECT_EQ(std::filesystem::status("pipe.mp4").type(), std::filesystem::file_type::fifo);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedStart,
    ::testing::Values(
        StartCase{"UnknownExtension", "a.png", 2, "the name must end in .gif, .mp4 or .webm"},
        StartCase{"ExtensionNotLast", "a.gif.txt", 2, "the name must end in .gif, .mp4 or .webm"},
        StartCase{"NoExtension", "gif", 2, "the name must end in .gif, .mp4 or .webm"},
        StartCase{"Empty", "", 2, "the name must end in .gif, .mp4 or .webm"},
        StartCase{"EveryZero", "a.gif", 0, "every must be from 1 to 6000"},
        StartCase{"EveryTooLarge", "a.gif", 6001, "every must be from 1 to 6000"},
        StartCase{"MissingFolder", "no/such/a.gif", 2,
                  "no file can be made there: No such file or directory"},
        StartCase{"IntoAFileAsFolder", "folder.gif/", 2,
                  "the name must end in .gif, .mp4 or .webm"},
        StartCase{"FolderOfThatName", "folder.gif", 2, "a folder has that name"},
        StartCase{"NamedPipeOfThatName", "pipe.mp4", 2,
                  "no file can be made there: a named pipe has that name"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempDirTest, StartAndStopOutOfTurnAreRefused)
{
    Recorder recorder(WhenBehind::Wait, FrameTimes::Steps);
    std::string error;
    EXPECT_FALSE(recorder.Stop(error));
    EXPECT_EQ(error, "not recording");
    ASSERT_TRUE(recorder.Start("a.gif", 2, error));
    EXPECT_FALSE(recorder.Start("b.gif", 2, error));
    EXPECT_EQ(error, "already recording to a.gif");
    // A recording without a frame leaves no file.
    EXPECT_FALSE(recorder.Stop(error));
    EXPECT_EQ(error, "no frame was recorded");
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_EQ(DirectoryNames(m_dir), std::vector<std::string>{});
    // And the recorder is free again.
    ASSERT_TRUE(recorder.Start("b.gif", 2, error)) << error;
    const std::vector<uint32_t> frame = TestFrame(8, 6, 0);
    ASSERT_TRUE(recorder.AddFrame(frame.data(), 8, 6, error));
    EXPECT_TRUE(recorder.Stop(error)) << error;
    EXPECT_EQ(DirectoryNames(m_dir), std::vector<std::string>{"b.gif"});
}

// While alive, recordings find no thread for their worker and the painter encodes.
using NoRecorderThreads = SwitchedOn<RefuseRecorderThreadsForTesting>;

enum class Worker { Thread, None };

// Records changing 320 x 240 frames into `path` while files may grow to `bytes` at most, until
// the recording fails or 400 frames are in; whether it failed, and why in `error`.
bool RecordPastAFileSizeLimit(Recorder& recorder, const std::string& path, rlim_t bytes,
                              std::string& error)
{
    const FileSizeLimit limit(bytes);
    if (!limit.ok() || !recorder.Start(path, 1, error)) {
        ADD_FAILURE() << "cannot start: " << error;
        return false;
    }
    for (int n = 0; n < 400; ++n) {
        const std::vector<uint32_t> frame = TestFrame(320, 240, n * 7);
        if (!recorder.AddFrame(frame.data(), 320, 240, error)) {
            return true;
        }
    }
    return !recorder.Stop(error);
}

TEST_F(TempDirTest, FailedWriteEndsTheRecordingAndKeepsTheOldFile)
{
    for (const Worker worker : {Worker::Thread, Worker::None}) {
        SCOPED_TRACE(worker == Worker::Thread ? "on the worker" : "without a worker");
        std::optional<NoRecorderThreads> refused;
        if (worker == Worker::None) {
            refused.emplace();
        }
        WriteFile("clip.mp4", "an older clip");
        Recorder recorder(WhenBehind::Wait, FrameTimes::Steps);
        std::string error;
        // The disk fills up after 20 KiB.
        EXPECT_TRUE(RecordPastAFileSizeLimit(recorder, "clip.mp4", 20 * 1024, error));
        // The real cause, not a plain "I/O error".
        EXPECT_EQ(error, "writing failed: File too large");
        EXPECT_FALSE(recorder.IsRecording());
        EXPECT_EQ(ReadFile("clip.mp4"), "an older clip");
        EXPECT_EQ(DirectoryNames(m_dir), std::vector<std::string>{"clip.mp4"});
    }
}

// The window runs under the locale of the environment, which Qt sets at its start: the reason
// still reads as the program's other messages do.
TEST_F(TempDirTest, FailedWriteSaysWhyInEnglishUnderATranslatedLocale)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not generated on this machine";
    }
    if (std::string(std::strerror(EFBIG)) == "File too large") {
        std::setlocale(LC_ALL, before.c_str());
        GTEST_SKIP() << "the C library has no German messages here";
    }
    Recorder recorder(WhenBehind::Wait, FrameTimes::Steps);
    std::string error;
    const bool failed = RecordPastAFileSizeLimit(recorder, "clip.gif", 4 * 1024, error);
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_TRUE(failed);
    EXPECT_EQ(error, "writing failed: File too large");
}

// Without a thread for the worker the painter encodes every frame itself, none left out also
// where the window's recording skips frames the worker has no room for, and stopping finishes
// the file at once: the same bytes as the worker writes.
TEST_F(TempDirTest, WithoutAWorkerThreadThePainterWritesTheSameFile)
{
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    constexpr int kPainted = 9;
    for (const std::string name : {"a.gif", "a.mp4", "a.webm"}) {
        SCOPED_TRACE(name);
        std::string error;
        {
            Recorder recorder(WhenBehind::Wait, FrameTimes::Steps);
            ASSERT_TRUE(recorder.Start("worker-" + name, 1, error)) << error;
            for (int n = 0; n < kPainted; ++n) {
                const std::vector<uint32_t> frame = TestFrame(kWidth, kHeight, n);
                ASSERT_TRUE(recorder.AddFrame(frame.data(), kWidth, kHeight, error)) << error;
            }
            ASSERT_TRUE(recorder.Stop(error)) << error;
        }
        Recorder recorder(WhenBehind::Skip, FrameTimes::Steps);
        ASSERT_TRUE(recorder.Start("painter-" + name, 1, error)) << error;
        {
            const NoRecorderThreads refused;
            for (int n = 0; n < kPainted; ++n) {
                const std::vector<uint32_t> frame = TestFrame(kWidth, kHeight, n);
                ASSERT_TRUE(recorder.AddFrame(frame.data(), kWidth, kHeight, error)) << error;
            }
        }
        EXPECT_EQ(recorder.FramesEncoded(), kPainted);
        EXPECT_EQ(recorder.FramesSkipped(), 0);
        recorder.BeginStop();
        const std::optional<Recorder::Outcome> outcome = recorder.TakeOutcome();
        ASSERT_TRUE(outcome.has_value()) << "finished as it stopped";
        EXPECT_TRUE(outcome->done) << outcome->error;
        const std::string written = ReadFile("painter-" + name);
        EXPECT_FALSE(written.empty());
        EXPECT_TRUE(written == ReadFile("worker-" + name));
        // And the recorder is free again, with a worker when one can be had.
        ASSERT_TRUE(recorder.Start("next-" + name, 1, error)) << error;
        const std::vector<uint32_t> frame = TestFrame(kWidth, kHeight, 0);
        ASSERT_TRUE(recorder.AddFrame(frame.data(), kWidth, kHeight, error)) << error;
        EXPECT_TRUE(recorder.Stop(error)) << error;
    }
}

TEST_F(TempDirTest, FramesTheEncoderHasNoRoomForAreSkippedAndTheTimingKept)
{
    // A large frame and the slowest encoder: the painter runs ahead of it.
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    constexpr int kPainted = 40;
    Recorder recorder(WhenBehind::Skip, FrameTimes::Steps);
    std::string error;
    ASSERT_TRUE(recorder.Start("fast.webm", 1, error)) << error;
    std::vector<std::vector<uint32_t>> frames;
    for (int n = 0; n < 4; ++n) {
        frames.push_back(TestFrame(kWidth, kHeight, n * 100));
    }
    for (int n = 0; n < kPainted; ++n) {
        ASSERT_TRUE(recorder.AddFrame(frames[n % 4].data(), kWidth, kHeight, error)) << error;
    }
    ASSERT_TRUE(recorder.Stop(error)) << error;
    EXPECT_GT(recorder.FramesSkipped(), 0);
    EXPECT_EQ(recorder.FramesEncoded() + recorder.FramesSkipped(), kPainted);

    const DecodedMedia media = DecodeMedia("fast.webm", false);
    ASSERT_EQ(media.error, "");
    ASSERT_EQ(static_cast<int64_t>(media.timesMs.size()), recorder.FramesEncoded());
    // The first frame is always kept; the others keep the times of their steps.
    EXPECT_EQ(media.timesMs.front(), 0);
    for (int64_t t : media.timesMs) {
        EXPECT_EQ(t % 10, 0);
        EXPECT_LT(t, kPainted * 10);
    }
}

struct ClockCase {
    const char* name;
    const char* file;
    double paintsPerSecond;
    int64_t runMs = 2000;  // from the first paint to the stop
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class ClockTimedRecording : public TempDirTest, public ::testing::WithParamInterface<ClockCase> {};

// The window's recordings: frames painted at a steady rate for about two seconds of the clock,
// then stopped. The file plays as long as that, each frame near the time it was shown, at most
// 50 frames a second.
TEST_P(ClockTimedRecording, PlaysAsLongAsItRanWithEachFrameAtItsTime)
{
    const ClockCase& c = GetParam();
    // Wide enough that each of the painted frames differs from the others.
    constexpr int kWidth = 200;
    constexpr int kHeight = 12;
    constexpr int64_t kStartNs = 7'000'000'123;  // any point of the steady clock
    const int64_t runNs = c.runMs * 1'000'000;
    const double paintNs = 1e9 / c.paintsPerSecond;
    Recorder recorder(WhenBehind::Wait, FrameTimes::Clock);
    std::string error;
    ASSERT_TRUE(recorder.Start(c.file, Recorder::kDefaultEvery, error)) << error;
    std::vector<double> shownMs;  // painted frame n was shown at shownMs[n] after the first
    for (int n = 0;; ++n) {
        const auto at = static_cast<int64_t>(n * paintNs);
        if (at >= runNs) {
            break;
        }
        shownMs.push_back(static_cast<double>(at) / 1e6);
        const std::vector<uint32_t> frame = TestFrame(kWidth, kHeight, n);
        ASSERT_TRUE(recorder.AddFrameAt(kStartNs + at, frame.data(), kWidth, kHeight, error))
            << error;
    }
    ASSERT_TRUE(recorder.StopAt(kStartNs + runNs, error)) << error;

    const DecodedMedia media = DecodeMedia(c.file);
    ASSERT_EQ(media.error, "");
    const bool gif = std::string(c.file).ends_with(".gif");
    // A GIF's frames are timed to slots of 20 ms, a video's to the millisecond.
    const int64_t minGapMs = gif ? 20 : 10;
    // As long as it ran, within a tick or, in a GIF, half a slot; in a GIF, which has no
    // duration of its own, by the sum of the frames' delays, the last one's included.
    EXPECT_NEAR(static_cast<double>(media.durationMs), static_cast<double>(c.runMs), 10.0);
    // At most one frame in each 20 ms, and one in each when the paints come faster.
    const double expected = std::min(c.paintsPerSecond, 50.0) * static_cast<double>(c.runMs) / 1000;
    EXPECT_NEAR(static_cast<double>(media.frames.size()), expected, expected * 0.05 + 1);
    ASSERT_FALSE(media.timesMs.empty());
    EXPECT_EQ(media.timesMs.front(), 0);
    for (size_t i = 1; i < media.timesMs.size(); ++i) {
        EXPECT_GE(media.timesMs[i] - media.timesMs[i - 1], minGapMs) << "frame " << i;
    }
    if (gif) {
        // Each time within half a slot of the clock's.
        constexpr double kHalfSlotMs = 10.0;
        // No delay under a slot, the last frame's neither, however soon after it the stop came.
        EXPECT_NEAR(static_cast<double>(media.endMs), static_cast<double>(c.runMs), kHalfSlotMs);
        EXPECT_GE(media.endMs - media.timesMs.back(), minGapMs);
        // Exact pixels tell which painted frame each is: it shows at its own time, rounded.
        for (size_t i = 0; i < media.frames.size(); ++i) {
            int painted = -1;
            for (int n = 0; n < static_cast<int>(shownMs.size()) && painted < 0; ++n) {
                if (media.frames[i] == TestFrame(kWidth, kHeight, n)) {
                    painted = n;
                }
            }
            ASSERT_GE(painted, 0) << "frame " << i << " is none of the painted frames";
            EXPECT_NEAR(static_cast<double>(media.timesMs[i]),
                        shownMs[static_cast<size_t>(painted)], kHalfSlotMs)
                << "frame " << i;
        }
    }
}

// GifAt60 is a usual screen, stopped 6.7 ms after its last paint.
INSTANTIATE_TEST_SUITE_P(
    Rates, ClockTimedRecording,
    ::testing::Values(ClockCase{"GifAt88", "c.gif", 88}, ClockCase{"GifAt60", "c.gif", 60, 1990},
                      ClockCase{"GifAt55", "c.gif", 55}, ClockCase{"GifAt8", "c.gif", 8},
                      ClockCase{"Mp4At88", "c.mp4", 88}, ClockCase{"Mp4At8", "c.mp4", 8},
                      ClockCase{"WebMAt88", "c.webm", 88}, ClockCase{"WebMAt8", "c.webm", 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempDirTest, ALoneGifFrameShowsForItsTime)
{
    // A script's `record one.gif 100` and one frame: a second, not a delay of 0.
    Recorder recorder(WhenBehind::Wait, FrameTimes::Steps);
    std::string error;
    ASSERT_TRUE(recorder.Start("one.gif", 100, error)) << error;
    const std::vector<uint32_t> frame = TestFrame(8, 6, 0);
    ASSERT_TRUE(recorder.AddFrame(frame.data(), 8, 6, error));
    ASSERT_TRUE(recorder.Stop(error)) << error;
    const DecodedMedia media = DecodeMedia("one.gif", false);
    ASSERT_EQ(media.error, "");
    EXPECT_EQ(media.timesMs, std::vector<int64_t>{0});
    EXPECT_EQ(media.endMs, 1000);
}

TEST_F(TempDirTest, StoppingFinishesTheFileOnTheWorkerAndFreesTheRecorderOnceTaken)
{
    Recorder recorder(WhenBehind::Wait, FrameTimes::Clock);
    std::string error;
    ASSERT_TRUE(recorder.Start("a.webm", 2, error)) << error;
    for (int n = 0; n < 30; ++n) {
        const std::vector<uint32_t> frame = TestFrame(320, 240, n);
        ASSERT_TRUE(recorder.AddFrameAt(int64_t{n} * 20'000'000, frame.data(), 320, 240, error));
    }
    recorder.BeginStopAt(600'000'000);
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_TRUE(recorder.IsFinishing());
    // Frames shown meanwhile belong to no recording.
    const std::vector<uint32_t> late = TestFrame(320, 240, 99);
    EXPECT_TRUE(recorder.AddFrameAt(610'000'000, late.data(), 320, 240, error));
    // Until its outcome is taken, the recorder is not free for another recording.
    EXPECT_FALSE(recorder.Start("b.gif", 2, error));
    EXPECT_EQ(error, "still saving a.webm");
    std::optional<Recorder::Outcome> outcome;
    for (int wait = 0; wait < 1000 && !outcome; ++wait) {
        outcome = recorder.TakeOutcome();
        if (!outcome) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->done) << outcome->error;
    EXPECT_EQ(outcome->path, "a.webm");
    EXPECT_FALSE(recorder.IsFinishing());
    EXPECT_FALSE(recorder.TakeOutcome().has_value());
    const DecodedMedia media = DecodeMedia("a.webm", false);
    ASSERT_EQ(media.error, "");
    EXPECT_EQ(media.timesMs.size(), 30u);
    EXPECT_NEAR(static_cast<double>(media.durationMs), 600.0, 1.0);
    ASSERT_TRUE(recorder.Start("b.gif", 2, error)) << error;
}

TEST_F(TempDirTest, AStopWithoutFramesEndsAtOnceAndLeavesNoFile)
{
    Recorder recorder(WhenBehind::Skip, FrameTimes::Clock);
    std::string error;
    ASSERT_TRUE(recorder.Start("empty.mp4", 2, error)) << error;
    recorder.BeginStop();
    const std::optional<Recorder::Outcome> outcome = recorder.TakeOutcome();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->done);
    EXPECT_EQ(outcome->error, "no frame was recorded");
    EXPECT_EQ(DirectoryNames(m_dir), std::vector<std::string>{});
}

TEST_F(TempDirTest, TheQueueStaysWithinItsBytesAndRefusesFramesLargerThanThem)
{
    Recorder recorder(WhenBehind::Wait, FrameTimes::Steps);
    std::string error;
    // A frame of 24 MiB: two of them fit in the queue's 64 MiB.
    {
        const std::vector<uint32_t> frame(size_t{3072} * 2048, kWhite);
        ASSERT_TRUE(recorder.Start("big.gif", 1, error)) << error;
        ASSERT_TRUE(recorder.AddFrame(frame.data(), 3072, 2048, error)) << error;
        EXPECT_EQ(recorder.QueueFrames(), 2u);
        ASSERT_TRUE(recorder.Stop(error)) << error;
    }
    // A frame larger than the queue's bytes is refused at once, and nothing is written.
    const std::vector<uint32_t> frame(size_t{4200} * 4000 + 1, kWhite);
    ASSERT_TRUE(recorder.Start("huge.gif", 1, error)) << error;
    EXPECT_FALSE(recorder.AddFrame(frame.data(), 4200, 4000, error));
    EXPECT_EQ(error, "frames of 4200 x 4000 pixels cannot be recorded: a frame may take at "
                     "most 64 MiB");
    EXPECT_FALSE(recorder.IsRecording());
    // A video counts its frame once made even: 4095 x 4097 pixels fit, 4096 x 4098 do not.
    ASSERT_TRUE(recorder.Start("edge.mp4", 1, error)) << error;
    EXPECT_FALSE(recorder.AddFrame(frame.data(), 4095, 4097, error));
    EXPECT_EQ(error, "frames of 4095 x 4097 pixels (4096 x 4098 once made even for MP4 and "
                     "WebM) cannot be recorded: a frame may take at most 64 MiB");
    EXPECT_EQ(DirectoryNames(m_dir), std::vector<std::string>{"big.gif"});
}

}  // namespace
