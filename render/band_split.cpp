#include "render/band_split.h"

#include <atomic>
#include <cmath>
#include <cstdint>

#include "render/band_painter.h"
#include "render/canvas_renderer.h"
#include "render/glyph_points.h"
#include "tools/side_worker.h"

namespace {

// From this many cells on a frame takes the block walk: on a 2-core VM 200 x 200 drew 1.27 times
// as fast with it, the 11 x 11 start-up field no faster.
constexpr int64_t kBlockCells = 10000;
// From this many cells on, and with two cores, the frame is also cut into two bands: handing work
// to the worker costs tens of microseconds, which only dense fields earn back. 1000 x 1000 on
// 1920 x 1080 drew 4 to 6 times as fast as the plain walk, about 1.5 times as fast as the same
// walk on one thread.
constexpr int64_t kBandedCells = 250000;
// Bands thinner than this are not worth a thread either.
constexpr int kBandedRows = 64;

// The two bands of DrawCellsBanded, split at frame row `split`. Each draws the rows whose
// centres it holds, then the other band's rows that reach into it: they are known once the other
// band has drawn them. Out of line, so that only a frame of two bands takes the stack for their
// tables.
[[gnu::noinline]] void PaintTwoBands(const BandPainter& first, const BandPainter& second,
                                     int32_t down, int split)
{
    const int32_t firstRowAbove = first.FirstRowAbove(split);
    BandReach firstReach(firstRowAbove, down);
    BandReach secondReach(0, firstRowAbove);
    RunCallsSideBySide([&] { first.Paint(firstRowAbove, down, &firstReach); },
                       [&] { second.Paint(0, firstRowAbove, &secondReach); });
    RunCallsSideBySide([&] { first.PaintReaching(secondReach); },
                       [&] { second.PaintReaching(firstReach); });
}

}  // namespace

void DrawCellsBanded(MemoryDC& dc, const SpinnerGrid& grid, const SpinParamBlock& params,
                     int width, int height, int bands, PointMath math, Backdrop backdrop,
                     const std::atomic<bool>* stop) noexcept
{
    const int32_t across = grid.across;
    const int32_t down = grid.down;
    const PixelView view = dc.Target();
    const bool cells = across > 0 && down > 0 && grid.CellCount() > 0;
    const double sx = cells ? static_cast<float>(static_cast<double>(width) / across) : 0.0;
    const double sy = cells ? static_cast<float>(static_cast<double>(height) / down) : 0.0;
    if (!cells || view.pixels == nullptr || !(sy > 0.0) || !std::isfinite(sy) ||
        view.width <= 0 || view.height <= 0) {
        // Nothing to walk, or a frame the row test cannot take (it needs a positive finite row
        // scale): the backdrop, then the plain walk.
        if (backdrop == Backdrop::Field) {
            dc.Rectangle(0, 0, width, height);
        }
        if (cells) {
            DrawCellsPlain(dc, grid, params, width, height, stop);
        }
        return;
    }
    math = ResolvePointMath(math);
    const int split = bands >= 2 && view.height >= 2 ? view.height / 2 : view.height;
    const PixelView upper{view.pixels, view.width, split, view.stride};
    BandPainter first(grid, params, sx, sy, upper, 0, math, stop);
    if (backdrop == Backdrop::Field) {
        first.PaintOnField(width, height);
    }
    if (split < view.height) {
        const PixelView lower{view.pixels + split * view.stride, view.width, view.height - split,
                              view.stride};
        BandPainter second(grid, params, sx, sy, lower, split, math, stop);
        if (backdrop == Backdrop::Field) {
            second.PaintOnField(width, height);
        }
        PaintTwoBands(first, second, down, split);
    } else {
        first.Paint(0, down, nullptr);
    }
    int lastX = 0;
    int lastY = 0;
    if (first.LastPosition(lastX, lastY)) {
        dc.MoveTo(lastX, lastY);
    }
}

int BandsFor(const MemoryDC& dc, int64_t cells)
{
    if (cells < kBlockCells) {
        return 0;
    }
    return cells >= kBandedCells && dc.Target().height >= 2 * kBandedRows && HasSecondCore() ? 2
                                                                                          : 1;
}
