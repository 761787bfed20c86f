#include "render/canvas_renderer.h"

#include "render/band_split.h"
#include "render/glyph_pixels.h"

int TruncToPixel(double value) noexcept
{
    return Trunc(value);
}

namespace {

int64_t CellsOf(const SpinnerGrid& grid)
{
    return grid.across > 0 && grid.down > 0 ? grid.CellCount() : 0;
}

}  // namespace

void DrawCells(MemoryDC& dc, const SpinnerGrid& grid, const SpinParamBlock& params, int width,
               int height) noexcept
{
    const int bands = BandsFor(dc, CellsOf(grid));
    if (bands == 0) {
        DrawCellsPlain(dc, grid, params, width, height);
    } else {
        DrawCellsBanded(dc, grid, params, width, height, bands);
    }
}

void DrawFrame(MemoryDC& dc, const SpinnerGrid& grid, const SpinParamBlock& params, int width,
               int height, const DrawStop* stop) noexcept
{
    const int bands = BandsFor(dc, CellsOf(grid));
    if (bands == 0) {
        dc.Rectangle(0, 0, width, height);
        DrawCellsPlain(dc, grid, params, width, height, stop);
    } else {
        DrawCellsBanded(dc, grid, params, width, height, bands, PointMath::Fastest,
                        Backdrop::Field, stop);
    }
}
