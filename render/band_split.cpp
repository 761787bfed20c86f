#include "render/band_split.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "render/band_painter.h"
#include "render/canvas_renderer.h"
#include "render/glyph_points.h"
#include "tools/side_worker.h"

namespace {

// From this many cells on a frame takes the block walk: on a 2-core VM 200 x 200 drew 1.27 times
// as fast with it, the 11 x 11 start-up field no faster.
constexpr int64_t kBlockCells = 10000;
// From this many cells on, and with two cores, the frame is also cut into bands that the threads
// share: handing work to a helper costs tens of microseconds, which only dense fields earn
// back. 1000 x 1000 on 1920 x 1080 drew 4 to 6 times as fast as the plain walk, about 1.5 times
// as fast as the same walk on one thread. A band that no helper has begun by the time the
// calling thread is done with the others is drawn by the calling thread too.
constexpr int64_t kBandedCells = 250000;
// One band for each thread that shares the frame, not more: every band draws again the rows of
// its neighbours that reach into it, so each further band costs a few percent. On a 2-core VM,
// 4096 x 4096 on 1920 x 1080 drew in 91, 93, 102 and 110 ms with 2, 4, 8 and 16 bands, and with
// four busy programs beside it the two bands were still the fastest (255 ms against 280, 270
// and 334; one thread 420).
// Bands thinner than this are not worth a thread.
constexpr int kBandedRows = 64;

// One band of DrawCellsBanded: frame rows [top, top + height), the grid rows it owns, their
// painter and where their glyphs reach.
struct Band {
    Band(const SpinnerGrid& grid, const SpinParamBlock& params, double sx, double sy,
         const PixelView& view, int top, int bottom, PointMath math,
         const std::atomic<bool>* stop)
        : painter(grid, params, sx, sy,
                  PixelView{view.pixels + top * view.stride, view.width, bottom - top,
                            view.stride},
                  top, math, stop)
    {
    }

    BandPainter painter;
    int32_t rowBegin = 0;
    int32_t rowEnd = 0;
    std::optional<BandReach> reach;
};

// Draws the frame in `count` bands of about equal height, on the field when `onField`. Each band
// first draws the rows whose centres it holds, then the other bands' rows that reach into it:
// they are known once every band has drawn its own. Out of line, so that only a frame of several
// bands takes the stack for their tables.
[[gnu::noinline]] void PaintBands(const SpinnerGrid& grid, const SpinParamBlock& params,
                                  double sx, double sy, const PixelView& view, int count,
                                  PointMath math, bool onField, int width, int height,
                                  const std::atomic<bool>* stop)
{
    const auto topOf = [&view, count](int b) {
        return static_cast<int>(int64_t{view.height} * b / count);
    };
    std::optional<Band> bands[kMaxBands];
    for (int b = 0; b < count; ++b) {
        Band& band = bands[b].emplace(grid, params, sx, sy, view, topOf(b), topOf(b + 1), math,
                                      stop);
        if (onField) {
            band.painter.PaintOnField(width, height);
        }
    }
    // The rows run up the frame: the first band owns the last rows, and every row above the
    // frame, the last band every row below it.
    for (int b = 0; b < count; ++b) {
        Band& band = *bands[b];
        band.rowEnd = b == 0 ? grid.down : bands[b - 1]->rowBegin;
        band.rowBegin = b == count - 1 ? 0 : band.painter.FirstRowAbove(topOf(b + 1));
        band.reach.emplace(band.rowBegin, band.rowEnd);
    }
    RunCallShared(count, [&bands](int b) {
        Band& band = *bands[b];
        band.painter.Paint(band.rowBegin, band.rowEnd, &*band.reach);
    });
    const BandReach* reaches[kMaxBands];
    for (int b = 0; b < count; ++b) {
        reaches[b] = &*bands[b]->reach;
    }
    RunCallShared(count, [&bands, &reaches, count](int b) {
        bands[b]->painter.PaintReaching(std::span<const BandReach* const>(reaches, count), b);
    });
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
    const int count = std::clamp(std::min(bands, view.height), 1, kMaxBands);
    BandPainter whole(grid, params, sx, sy, view, 0, math, stop);
    if (count == 1) {
        if (backdrop == Backdrop::Field) {
            whole.PaintOnField(width, height);
        }
        whole.Paint(0, down, nullptr);
    } else {
        PaintBands(grid, params, sx, sy, view, count, math, backdrop == Backdrop::Field, width,
                   height, stop);
    }
    int lastX = 0;
    int lastY = 0;
    if (whole.LastPosition(lastX, lastY)) {
        dc.MoveTo(lastX, lastY);
    }
}

int BandsFor(const MemoryDC& dc, int64_t cells)
{
    if (cells < kBlockCells) {
        return 0;
    }
    if (cells < kBandedCells) {
        return 1;
    }
    const int threads = std::min(SharedThreads(), kMaxBands);
    return std::clamp(dc.Target().height / kBandedRows, 1, threads);
}
