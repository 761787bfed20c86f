// What saving a frame as a PNG file costs, our encoder beside Qt's writer (libpng and zlib at
// their default settings), on three real frames of the program: the start-up frame, a
// 200 x 200 field with every glyph drawn, and a 1000 x 1000 field on a 1920 x 1080 canvas.
// Per frame: the time to encode it, and
//   bytes       the file's size
// Qt's writer is only the baseline here; the program writes every PNG through EncodePng.

#include <benchmark/benchmark.h>

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImage>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/torvelle_app.h"
#include "media/png_file.h"
#include "res/resource.h"
#include "ui/host.h"
#include "ui/window_input.h"

namespace {

struct Scene {
    const char* name;
    int width;
    int height;
    int cells;    // across and down; 0 keeps the start-up field
    bool glyphs;  // every glyph drawn
    int paints;
};

const Scene kScenes[] = {
    {"startup/546x572", 546, 572, 0, false, 1},
    {"200x200_glyphs/546x572", 546, 572, 200, true, 20},
    {"1000x1000/1920x1080", 1920, 1080, 1000, false, 20},
};

class LastFrame final : public NullHost {
public:
    void ShowFrame(const uint32_t* pixels, int width, int height) override
    {
        if (pixels != nullptr) {
            frame.assign(pixels, pixels + static_cast<size_t>(width) * height);
            this->width = width;
            this->height = height;
        }
    }

    std::vector<uint32_t> frame;
    int width = 0;
    int height = 0;
};

const LastFrame& Frame(const Scene& scene)
{
    static const Scene* madeFor = nullptr;
    static LastFrame made;
    if (madeFor == &scene) {
        return made;
    }
    made = LastFrame();
    CTorvelleApp app;
    app.InitInstance(&made);
    // The canvas is the client area less 62 x 10 pixels of panel and margins.
    app.Window().Send(input::Size{SizeType::Restored, scene.width + 62, scene.height + 10});
    if (scene.cells > 0) {
        app.Window().Send(input::SetText{IDC_ACROSS, std::to_string(scene.cells)});
        app.Window().Send(input::SetText{IDC_DOWN, std::to_string(scene.cells)});
    }
    if (scene.glyphs) {
        for (const int id : {IDC_DOT, IDC_DASH, IDC_TAIL, IDC_CROSS}) {
            app.Window().Send(input::SetCheck{id, 0});
            app.Window().Send(input::Click{id});
        }
    }
    for (int i = 0; i < scene.paints; ++i) {
        app.OnIdle(i);
    }
    if (made.width != scene.width || made.height != scene.height) {
        std::fprintf(stderr, "png_bench: the canvas is %d x %d, not %d x %d\n", made.width,
                     made.height, scene.width, scene.height);
        std::exit(1);
    }
    madeFor = &scene;
    return made;
}

void BM_EncodePng(benchmark::State& state, const Scene* scene)
{
    const LastFrame& source = Frame(*scene);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string file = EncodePng(source.frame.data(), source.width, source.height);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_QtPng(benchmark::State& state, const Scene* scene)
{
    const LastFrame& source = Frame(*scene);
    const QImage image(reinterpret_cast<const uchar*>(source.frame.data()), source.width,
                       source.height, QImage::Format_RGB32);
    qint64 bytes = 0;
    for (auto _ : state) {
        QByteArray file;
        QBuffer buffer(&file);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

// Each scene's benchmarks run together, so that its frame is made once.
int main(int argc, char** argv)
{
    for (const Scene& scene : kScenes) {
        benchmark::RegisterBenchmark((std::string("BM_EncodePng/") + scene.name).c_str(),
                                     BM_EncodePng, &scene)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_QtPng/") + scene.name).c_str(), BM_QtPng,
                                     &scene)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
