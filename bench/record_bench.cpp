// What a recording costs, for each format, at the start-up canvas (546 x 572) and at
// 1920 x 1080, for two fields: the start-up one and 1000 x 1000 cells. The frames are real
// frames of the program, recorded as the window records them (every second paint, 50 frames a
// second), and the painter waits for the encoder, as a script does. Per recorded frame:
//   wall_ms     the wall time from the first frame to the finished file, divided by frames;
//               above 20 ms the encoder cannot keep up with the window
//   cpu_ms      the process's CPU time (all threads: the encoder's too)
// and for the file:
//   bytes_per_s its size per second of recording
// The first frame (the encoder's start) is included.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/torvelle_app.h"
#include "media/recorder.h"
#include "res/resource.h"
#include "tests/recorded_frames.h"
#include "ui/control.h"
#include "ui/host.h"
#include "ui/window_input.h"

namespace {

constexpr int kEvery = Recorder::kDefaultEvery;
constexpr double kRecordedPerSecond = 100.0 / kEvery;

struct Scene {
    const char* name;
    int width;
    int height;
    int cells;   // across and down; 0 keeps the start-up field
    int frames;  // recorded frames: enough for a fair size, few enough for a quick run
};

const Scene kScenes[] = {
    {"default/546x572", 546, 572, 0, 150},
    {"1000x1000/546x572", 546, 572, 1000, 150},
    {"default/1920x1080", 1920, 1080, 0, 60},
    {"1000x1000/1920x1080", 1920, 1080, 1000, 60},
};

struct Format {
    const char* name;
    const char* extension;
};

const Format kFormats[] = {{"gif", ".gif"}, {"mp4", ".mp4"}, {"webm", ".webm"}};

// The recorded frames of a scene. Only the last scene's are kept: a 1920 x 1080 one holds
// about half a gigabyte.
const RecordedFrames& Frames(const Scene& scene)
{
    static const Scene* madeFor = nullptr;
    static std::unique_ptr<RecordedFrames> made;
    if (madeFor == &scene) {
        return *made;
    }
    made.reset();
    auto collector = std::make_unique<RecordedFrames>();
    CTorvelleApp app;
    app.InitInstance(collector.get());
    // The canvas is the client area less 62 x 10 pixels of panel and margins.
    app.Window().Send(input::Size{SizeType::Restored, scene.width + 62, scene.height + 10});
    if (scene.cells > 0) {
        app.Window().Send(input::SetText{IDC_ACROSS, std::to_string(scene.cells)});
        app.Window().Send(input::SetText{IDC_DOWN, std::to_string(scene.cells)});
    }
    // The frames before are the start-up ones or those of the old grid.
    collector->frames.clear();
    for (long i = 0; static_cast<int>(collector->frames.size()) < scene.frames; ++i) {
        app.OnIdle(i);
    }
    if (collector->width != scene.width || collector->height != scene.height) {
        std::fprintf(stderr, "record_bench: the canvas is %d x %d, not %d x %d\n",
                     collector->width, collector->height, scene.width, scene.height);
        std::exit(1);
    }
    made = std::move(collector);
    madeFor = &scene;
    return *made;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_Record(benchmark::State& state, const Format* format, const Scene* scene)
{
    const RecordedFrames& source = Frames(*scene);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("torvelle-record-bench-" + std::to_string(getpid()) +
                               format->extension))
                                 .string();
    double wall = 0;
    double cpu = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        Recorder recorder(WhenBehind::Wait, FrameTimes::Steps);
        std::string error;
        const double cpuStart = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (!recorder.Start(path, kEvery, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (const std::vector<uint32_t>& frame : source.frames) {
            // The paints in between are not recorded; their pixels do not matter.
            for (int paint = 0; paint < kEvery; ++paint) {
                if (!recorder.AddFrame(frame.data(), source.width, source.height, error)) {
                    state.SkipWithError(error.c_str());
                    return;
                }
            }
        }
        if (!recorder.Stop(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        wall += Seconds(std::chrono::steady_clock::now() - start);
        cpu += CpuSeconds() - cpuStart;
        frames += recorder.FramesEncoded();
    }
    const auto recorded = static_cast<double>(source.frames.size());
    state.counters["wall_ms"] = wall * 1000 / static_cast<double>(frames);
    state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(frames);
    state.counters["bytes_per_s"] = static_cast<double>(std::filesystem::file_size(path)) /
                                    (recorded / kRecordedPerSecond);
    std::filesystem::remove(path);
}

}  // namespace

// Each scene's benchmarks run together, so that its frames are made once.
int main(int argc, char** argv)
{
    for (const Scene& scene : kScenes) {
        for (const Format& format : kFormats) {
            const std::string name = std::string("BM_Record/") + format.name + "/" + scene.name;
            benchmark::RegisterBenchmark(name.c_str(), BM_Record, &format, &scene)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
