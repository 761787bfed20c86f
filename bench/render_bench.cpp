// One frame of the field drawn by our renderer, against the same glyph lines drawn with
// QPainter's aliased drawLine into a QImage and with Cairo (no antialiasing) into an image
// surface of the same size. All run in the same program and the ratios baseline / ours are
// printed at the end.

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <QImage>
#include <QLine>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "field/spin_params.h"
#include "field/spinner_grid.h"
#include "render/canvas_renderer.h"
#include "render/pixel_surface.h"

namespace {

struct Scene {
    const char* name;
    int across, down, width, height;
    bool dot, dash, tail, cross;
    bool uniform;  // every cell holds the start-up vector; otherwise the vectors fan out
    bool baselines;  // also drawn by the plain walk, QPainter and Cairo (too slow for the biggest)
};

const Scene kScenes[] = {
    {"default_11x11_on_546x572", 11, 11, 546, 572, false, true, false, false, true, true},
    {"200x200_on_1920x1080", 200, 200, 1920, 1080, true, true, false, true, false, true},
    {"1000x1000_on_1920x1080", 1000, 1000, 1920, 1080, true, true, false, true, false, true},
    {"2000x2000_on_3840x2160", 2000, 2000, 3840, 2160, true, true, false, true, false, false},
    {"4096x4096_on_1920x1080", 4096, 4096, 1920, 1080, true, true, false, true, false, false},
};

void Fill(SpinnerGrid& grid, const Scene& scene)
{
    grid.Resize(scene.across, scene.down);
    for (int64_t k = 0; k < grid.CellCount(); ++k) {
        if (scene.uniform) {
            grid.cells[k].velX = 0.68641f;
            grid.cells[k].velY = 0.13728f;
        } else {
            const double angle = 0.37 * static_cast<double>(k);
            grid.cells[k].velX = static_cast<float>(0.7 * std::cos(angle));
            grid.cells[k].velY = static_cast<float>(0.7 * std::sin(angle));
        }
    }
}

SpinParamBlock Params(const Scene& scene)
{
    SpinParamBlock params;
    params.DrawDot = scene.dot;
    params.DrawDash = scene.dash;
    params.DrawTail = scene.tail;
    params.DrawCross = scene.cross;
    return params;
}

// The glyph lines of one frame with the renderer's coordinates, for the baseline.
std::vector<QLine> GlyphLines(const SpinnerGrid& grid, const SpinParamBlock& params, int width,
                              int height)
{
    std::vector<QLine> lines;
    const double sx = static_cast<float>(static_cast<double>(width) / grid.across);
    const double sy = static_cast<float>(static_cast<double>(height) / grid.down);
    const auto X = [sx](double x) { return TruncToPixel(x * sx); };
    const auto Y = [sy](double y) { return TruncToPixel(y * sy); };
    for (int64_t k = 0; k < grid.CellCount(); ++k) {
        const double cx = static_cast<float>(k % grid.across + 0.5);
        const double cy = static_cast<float>(static_cast<double>(grid.down - k / grid.across) -
                                             0.5);
        const double vx = grid.cells[k].velX;
        const double vy = grid.cells[k].velY;
        if (params.DrawDash && params.DrawTail) {
            const double tx = static_cast<float>(cx - vx);
            const double ty = static_cast<float>(cy + vy);
            lines.emplace_back(X(tx), Y(ty), X(tx + 2 * vx), Y(ty - 2 * vy));
        } else if (params.DrawDash) {
            lines.emplace_back(X(cx), Y(cy), X(static_cast<float>(cx + vx)),
                               Y(static_cast<float>(cy - vy)));
        } else if (params.DrawTail) {
            lines.emplace_back(X(cx), Y(cy), X(static_cast<float>(cx - vx)),
                               Y(static_cast<float>(cy + vy)));
        }
        if (params.DrawDot) {
            const int l = X(cx + vx);
            const int m = Y(cy - vy);
            lines.emplace_back(l + 1, m, l - 2, m);
            lines.emplace_back(l, m + 1, l, m - 2);
        }
        if (params.DrawCross) {
            const double qx = static_cast<float>(cx + vy);
            const double qy = static_cast<float>(cy + vx);
            lines.emplace_back(X(qx), Y(qy), X(qx - 2 * vy), Y(qy - 2 * vx));
        }
    }
    return lines;
}

enum class Path { Plain, OneThread, OneThreadSse2, ClearThenChosen, Chosen };

// Clear and draw one frame, with the plain walk, the banded walk held to one thread (with the
// fastest coordinate arithmetic the CPU has, or with SSE2's), what DrawCells picks (two bands
// on two threads for dense fields) after a clear of the whole frame, or the window's frame,
// DrawFrame, whose bands clear their own rows.
void Draw(benchmark::State& state, const Scene& scene, Path path)
{
    SpinnerGrid grid;
    Fill(grid, scene);
    const SpinParamBlock params = Params(scene);
    PixelBitmap bitmap;
    bitmap.Create(scene.width, scene.height);
    MemoryDC dc;
    dc.Create();
    for (auto _ : state) {
        dc.SelectBitmap(&bitmap);
        if (path == Path::Chosen) {
            DrawFrame(dc, grid, params, scene.width, scene.height);
            benchmark::DoNotOptimize(bitmap.Pixels());
            benchmark::ClobberMemory();
            continue;
        }
        dc.Rectangle(0, 0, scene.width, scene.height);
        if (path == Path::Plain) {
            DrawCellsPlain(dc, grid, params, scene.width, scene.height);
        } else if (path == Path::OneThread) {
            DrawCellsBanded(dc, grid, params, scene.width, scene.height, 1);
        } else if (path == Path::OneThreadSse2) {
            DrawCellsBanded(dc, grid, params, scene.width, scene.height, 1, PointMath::Sse2);
        } else {
            DrawCells(dc, grid, params, scene.width, scene.height);
        }
        benchmark::DoNotOptimize(bitmap.Pixels());
        benchmark::ClobberMemory();
    }
    state.counters["cells"] = static_cast<double>(grid.CellCount());
}

void Baseline(benchmark::State& state, const Scene& scene)
{
    SpinnerGrid grid;
    Fill(grid, scene);
    // Coordinates are worked out once, outside the loop: the baseline pays for drawing only.
    const std::vector<QLine> lines = GlyphLines(grid, Params(scene), scene.width, scene.height);
    QImage image(scene.width, scene.height, QImage::Format_RGB32);
    QPen pen(Qt::black);
    pen.setWidth(1);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(0, 0, scene.width, scene.height, Qt::white);
        painter.setPen(pen);
        painter.drawRect(0, 0, scene.width - 1, scene.height - 1);
        for (const QLine& line : lines) {
            painter.drawLine(line);
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
    state.counters["lines"] = static_cast<double>(lines.size());
}

// The same lines through Cairo: one-pixel lines through pixel centres, no antialiasing, stroked
// in batches so that no single path grows with the field.
void CairoBaseline(benchmark::State& state, const Scene& scene)
{
    SpinnerGrid grid;
    Fill(grid, scene);
    const std::vector<QLine> lines = GlyphLines(grid, Params(scene), scene.width, scene.height);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, scene.width, scene.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1.0);
    constexpr size_t kBatch = 4096;
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, 0.5, 0.5, scene.width - 1, scene.height - 1);
        cairo_stroke(cr);
        for (size_t i = 0; i < lines.size(); ++i) {
            const QLine& line = lines[i];
            cairo_move_to(cr, line.x1() + 0.5, line.y1() + 0.5);
            cairo_line_to(cr, line.x2() + 0.5, line.y2() + 0.5);
            if ((i + 1) % kBatch == 0 || i + 1 == lines.size()) {
                cairo_stroke(cr);
            }
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.counters["lines"] = static_cast<double>(lines.size());
}

double Minimum(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// Prints the usual table, then baseline / ours for every scene in CPU time per frame, from the
// median and from the fastest of the repetitions: on a shared machine wall time also counts the
// other programs, and the fastest run is the least disturbed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.error_occurred) {
                continue;
            }
            // Aggregates come per iteration in the benchmark's unit, here microseconds.
            const double ns = run.GetAdjustedCPUTime() * 1e3;
            const double wall = run.GetAdjustedRealTime() * 1e3;
            if (run.aggregate_name == "median") {
                m_median[run.run_name.function_name] = ns;
                m_wall[run.run_name.function_name] = wall;
            } else if (run.aggregate_name == "min") {
                m_fastest[run.run_name.function_name] = ns;
                m_wallFastest[run.run_name.function_name] = wall;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nWall ns per frame, clear and draw (median / fastest of the repetitions)\n");
        std::printf("%-26s %24s %24s %24s %9s\n", "frame", "plain", "one thread", "chosen",
                    "plain/ch");
        for (const Scene& scene : kScenes) {
            const std::string plain = std::string("Plain/") + scene.name;
            const std::string one = std::string("OneThread/") + scene.name;
            const std::string ours = std::string("Ours/") + scene.name;
            if (!m_wall.count(plain) || !m_wall.count(one) || !m_wall.count(ours)) {
                continue;
            }
            std::printf("%-26s %11.0f / %10.0f %11.0f / %10.0f %11.0f / %10.0f %8.2fx\n",
                        scene.name, m_wall[plain], m_wallFastest[plain], m_wall[one],
                        m_wallFastest[one], m_wall[ours], m_wallFastest[ours],
                        m_wall[plain] / m_wall[ours]);
        }
        std::printf("\nCPU ns per frame (median / fastest of the repetitions)\n");
        std::printf("%-26s %24s %24s %16s\n", "frame", "ours", "baseline", "ratio");
        for (const char* baseline : {"QPainter", "Cairo"}) {
            for (const Scene& scene : kScenes) {
                const std::string ours = std::string("Ours/") + scene.name;
                const std::string base = std::string(baseline) + "/" + scene.name;
                if (!m_median.count(ours) || !m_median.count(base)) {
                    continue;
                }
                std::printf("%-26s %11.0f / %10.0f %11.0f / %10.0f %7.1fx / %5.1fx  %s\n",
                            scene.name, m_median[ours], m_fastest[ours], m_median[base],
                            m_fastest[base], m_median[base] / m_median[ours],
                            m_fastest[base] / m_fastest[ours], baseline);
            }
        }
    }

private:
    std::map<std::string, double> m_median;
    std::map<std::string, double> m_fastest;
    std::map<std::string, double> m_wall;  // the threaded path's CPU time counts one thread only
    std::map<std::string, double> m_wallFastest;
};

}  // namespace

int main(int argc, char** argv)
{
    for (const Scene& scene : kScenes) {
        const auto name = [&scene](const char* path) { return std::string(path) + "/" + scene.name; };
        std::vector<benchmark::internal::Benchmark*> runs = {
            benchmark::RegisterBenchmark(name("OneThread").c_str(), Draw, scene, Path::OneThread),
            benchmark::RegisterBenchmark(name("OneThreadSse2").c_str(), Draw, scene,
                                         Path::OneThreadSse2),
            benchmark::RegisterBenchmark(name("ClearThenDraw").c_str(), Draw, scene,
                                         Path::ClearThenChosen),
            benchmark::RegisterBenchmark(name("Ours").c_str(), Draw, scene, Path::Chosen),
        };
        if (scene.baselines) {
            runs.push_back(
                benchmark::RegisterBenchmark(name("Plain").c_str(), Draw, scene, Path::Plain));
            runs.push_back(
                benchmark::RegisterBenchmark(name("QPainter").c_str(), Baseline, scene));
            runs.push_back(
                benchmark::RegisterBenchmark(name("Cairo").c_str(), CairoBaseline, scene));
        }
        for (auto* run : runs) {
            run->Unit(benchmark::kMicrosecond)
                ->UseRealTime()
                ->Repetitions(5)
                ->DisplayAggregatesOnly(true)
                ->ComputeStatistics("min", Minimum);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
