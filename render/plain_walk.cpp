#include <atomic>
#include <cstdint>

#include "render/canvas_renderer.h"
#include "render/glyph_pixels.h"
#include "render/line_raster.h"

void DrawCellsPlain(MemoryDC& dc, const SpinnerGrid& grid, const SpinParamBlock& params,
                    int width, int height, const std::atomic<bool>* stop) noexcept
{
    const int32_t across = grid.across;
    const int32_t down = grid.down;
    if (across <= 0 || down <= 0) {
        return;
    }
    const int64_t count = grid.CellCount();
    const PixelView view = dc.Target();
    if (count <= 0 || view.pixels == nullptr) {
        return;
    }
    // The scale factors are stored as floats; every product below is formed in double.
    const double sx = static_cast<float>(static_cast<double>(width) / across);
    const double sy = static_cast<float>(static_cast<double>(height) / down);
    const auto X = [sx](double x) { return Trunc(x * sx); };
    const auto Y = [sy](double y) { return Trunc(y * sy); };

    const bool dash = params.DrawDash != 0;
    const bool tail = params.DrawTail != 0;
    const bool dot = params.DrawDot != 0;
    const bool cross = params.DrawCross != 0;

    // Each glyph is a move and a line on the context; the lines go straight to its pixels, and
    // the context is left at the last line's end as if it had drawn them.
    int lastX = 0;
    int lastY = 0;
    bool drewLine = false;
    const auto Line = [&](int x0, int y0, int x1, int y1) {
        RasterLine(view, x0, y0, x1, y1, kBlack);
        lastX = x1;
        lastY = y1;
        drewLine = true;
    };

    const Spinner* cell = grid.cells.get();
    for (int32_t row = 0; row < down; ++row) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            return;
        }
        const double cy = static_cast<float>(static_cast<double>(down - row) - 0.5);
        const int centreY = Y(cy);
        for (int32_t col = 0; col < across; ++col, ++cell) {
            const double cx = static_cast<float>(col + 0.5);
            const double vx = cell->velX;
            const double vy = cell->velY;

            if (dash && tail) {
                const double tx = static_cast<float>(cx - vx);
                const double ty = static_cast<float>(cy + vy);
                Line(X(tx), Y(ty), X(tx + 2.0 * vx), Y(ty - 2.0 * vy));
            } else if (dash) {
                const double dx = static_cast<float>(cx + vx);
                const double dy = static_cast<float>(cy - vy);
                Line(X(cx), centreY, X(dx), Y(dy));
            } else if (tail) {
                const double tx = static_cast<float>(cx - vx);
                const double ty = static_cast<float>(cy + vy);
                Line(X(cx), centreY, X(tx), Y(ty));
            }

            if (dot) {
                // The Dot sits on the unrounded dash tip. Its two lines, (l + 1, m) to (l - 2, m)
                // and (l, m + 1) to (l, m - 2), set a plus of five pixels; when the whole plus
                // is inside, it is set directly.
                const int l = X(cx + vx);
                const int m = Y(cy - vy);
                if (l > 0 && l < view.width - 1 && m > 0 && m < view.height - 1) {
                    SetPlus(view.pixels + m * view.stride + l, view.stride);
                    lastX = l;
                    lastY = m - 2;
                    drewLine = true;
                } else {
                    Line(Offset(l, 1), m, Offset(l, -2), m);
                    Line(l, Offset(m, 1), l, Offset(m, -2));
                }
            }

            if (cross) {
                const double qx = static_cast<float>(cx + vy);
                const double qy = static_cast<float>(cy + vx);
                Line(X(qx), Y(qy), X(qx - 2.0 * vy), Y(qy - 2.0 * vx));
            }
        }
    }
    if (drewLine) {
        dc.MoveTo(lastX, lastY);
    }
}
