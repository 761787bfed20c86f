#include "render/canvas_renderer.h"

#include <algorithm>
#include <climits>

namespace {

inline int Trunc(double value)
{
    // Every double strictly between these two bounds truncates to a value inside the int range.
    if (value > -2147483649.0 && value < 2147483648.0) {
        return static_cast<int>(value);
    }
    if (value >= 2147483648.0) {
        return INT_MAX;
    }
    if (value <= -2147483649.0) {
        return INT_MIN;
    }
    return 0;  // NaN
}

// Pixel offsets of the Dot are added in 64 bits and clamped: a tip at the end of the int range
// lies outside every bitmap anyway.
inline int Offset(int base, int delta)
{
    const int64_t sum = int64_t{base} + delta;
    return static_cast<int>(std::clamp<int64_t>(sum, INT_MIN, INT_MAX));
}

}  // namespace

int TruncToPixel(double value)
{
    return Trunc(value);
}

void DrawCells(MemoryDC& dc, const SpinnerGrid& grid, const SpinParamBlock& params, int width,
               int height)
{
    const int32_t across = grid.across;
    const int32_t down = grid.down;
    if (across <= 0 || down <= 0) {
        return;
    }
    const int64_t count = grid.CellCount();
    if (count <= 0) {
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

    const Spinner* cell = grid.cells.get();
    int32_t col = 0;
    int32_t row = 0;
    for (int64_t k = 0; k < count; ++k, ++cell) {
        const double cx = static_cast<float>(col + 0.5);
        const double cy = static_cast<float>(static_cast<double>(down - row) - 0.5);
        const double vx = cell->velX;
        const double vy = cell->velY;

        if (dash && tail) {
            const double tx = static_cast<float>(cx - vx);
            const double ty = static_cast<float>(cy + vy);
            dc.MoveTo(X(tx), Y(ty));
            dc.LineTo(X(tx + 2.0 * vx), Y(ty - 2.0 * vy));
        } else if (dash) {
            const double dx = static_cast<float>(cx + vx);
            const double dy = static_cast<float>(cy - vy);
            dc.MoveTo(X(cx), Y(cy));
            dc.LineTo(X(dx), Y(dy));
        } else if (tail) {
            const double tx = static_cast<float>(cx - vx);
            const double ty = static_cast<float>(cy + vy);
            dc.MoveTo(X(cx), Y(cy));
            dc.LineTo(X(tx), Y(ty));
        }

        if (dot) {
            // The Dot sits on the unrounded dash tip.
            const int l = X(cx + vx);
            const int m = Y(cy - vy);
            dc.MoveTo(Offset(l, 1), m);
            dc.LineTo(Offset(l, -2), m);
            dc.MoveTo(l, Offset(m, 1));
            dc.LineTo(l, Offset(m, -2));
        }

        if (cross) {
            const double qx = static_cast<float>(cx + vy);
            const double qy = static_cast<float>(cy + vx);
            dc.MoveTo(X(qx), Y(qy));
            dc.LineTo(X(qx - 2.0 * vy), Y(qy - 2.0 * vx));
        }

        if (++col == across) {
            col = 0;
            ++row;
        }
    }
}
