#pragma once

#include <climits>
#include <cstdint>

#include "field/spinner_grid.h"
#include "render/glyph_pixels.h"
#include "render/glyph_points.h"
#include "render/line_raster.h"

// The parts of the coordinate arithmetic that every kind shares: the plain arithmetic one cell at
// a time (the scalar kind, and the rest of a block the vector kinds leave), the ranges of the
// points and the band's interior. Internal to each file that includes them (see
// glyph_pixels.h), and written without the standard library's templates, so that a file
// compiled for AVX2 makes no function that another file could be linked against.
namespace {

// Whether every point with x in [minX, maxX] and y in [minY, maxY] (frame rows) lies in the
// band's interior: inside it, and not on its edge, so that a Dot there is inside as well.
inline bool IsInteriorOf(const PointBand& band, int minX, int minY, int maxX, int maxY)
{
    return minX >= 1 && maxX <= band.band.width - 2 && int64_t{minY} - band.top >= 1 &&
           int64_t{maxY} - band.top <= band.band.height - 2;
}

// The glyphs' coordinates of cells [begin, count) of a block whose first cell is in column
// col0, with the arithmetic of DrawCellsPlain, one cell at a time.
template <bool kDash, bool kTail, bool kDot, bool kCross>
void CellPoints(const PointBand& band, double cy, const Spinner* cells, int32_t col0, int begin,
                int count, GlyphBlock& b)
{
    const auto X = [&band](double x) { return Trunc(x * band.sx); };
    const auto Y = [&band](double y) { return Trunc(y * band.sy); };
    for (int i = begin; i < count; ++i) {
        const double cx = static_cast<float>(col0 + i + 0.5);
        const double vx = cells[i].velX;
        const double vy = cells[i].velY;
        if constexpr (kDash && kTail) {
            const double tx = static_cast<float>(cx - vx);
            const double ty = static_cast<float>(cy + vy);
            b.stick[0][i] = X(tx);
            b.stick[1][i] = Y(ty);
            b.stick[2][i] = X(tx + 2.0 * vx);
            b.stick[3][i] = Y(ty - 2.0 * vy);
        } else if constexpr (kDash) {
            b.stick[0][i] = X(cx);
            b.stick[2][i] = X(static_cast<float>(cx + vx));
            b.stick[3][i] = Y(static_cast<float>(cy - vy));
        } else if constexpr (kTail) {
            b.stick[0][i] = X(cx);
            b.stick[2][i] = X(static_cast<float>(cx - vx));
            b.stick[3][i] = Y(static_cast<float>(cy + vy));
        }
        if constexpr (kDot) {
            b.dot[0][i] = X(cx + vx);
            b.dot[1][i] = Y(cy - vy);
        }
        if constexpr (kCross) {
            const double qx = static_cast<float>(cx + vy);
            const double qy = static_cast<float>(cy + vx);
            b.cross[0][i] = X(qx);
            b.cross[1][i] = Y(qy);
            b.cross[2][i] = X(qx - 2.0 * vy);
            b.cross[3][i] = Y(qy - 2.0 * vx);
        }
    }
}

// Widens the ranges of x and y to take in the points of cells [begin, count) of a block.
template <bool kDash, bool kTail, bool kDot, bool kCross>
void WidenRange(const GlyphBlock& b, int begin, int count, int& minX, int& maxX, int& minY,
                int& maxY)
{
    const auto x = [&](int v) {
        minX = v < minX ? v : minX;
        maxX = v > maxX ? v : maxX;
    };
    const auto y = [&](int v) {
        minY = v < minY ? v : minY;
        maxY = v > maxY ? v : maxY;
    };
    for (int i = begin; i < count; ++i) {
        if constexpr (kDash || kTail) {
            x(b.stick[0][i]);
            x(b.stick[2][i]);
            y(b.stick[3][i]);
        }
        if constexpr (kDash && kTail) {
            y(b.stick[1][i]);
        }
        if constexpr (kDot) {
            x(b.dot[0][i]);
            y(b.dot[1][i]);
        }
        if constexpr (kCross) {
            x(b.cross[0][i]);
            y(b.cross[1][i]);
            x(b.cross[2][i]);
            y(b.cross[3][i]);
        }
    }
}

// What the arithmetic tells of a block whose points are worked out, one cell at a time.
template <bool kDash, bool kTail, bool kDot, bool kCross>
BlockRows RowsOf(const PointBand& band, const GlyphBlock& b, int count)
{
    int minX = INT_MAX;
    int maxX = INT_MIN;
    BlockRows rows;
    WidenRange<kDash, kTail, kDot, kCross>(b, 0, count, minX, maxX, rows.minY, rows.maxY);
    rows.interior = IsInteriorOf(band, minX, rows.minY, maxX, rows.maxY);
    return rows;
}

// The offset from the band's first pixel of pixel (x, y) of the frame, which lies in the band.
inline int32_t PixelOffsetOf(const PointBand& band, int x, int y)
{
    return static_cast<int32_t>((y - band.top) * band.band.stride + x);
}

// One line of a plan; false when it is not short.
inline bool PlanLine(const PointBand& band, int x0, int y0, int x1, int y1, int32_t& start,
                     int32_t& shape)
{
    const int dx = x1 - x0;
    const int dy = y1 - y0;
    if (static_cast<unsigned>(dx + kShortLine) > 2 * kShortLine ||
        static_cast<unsigned>(dy + kShortLine) > 2 * kShortLine) {
        return false;
    }
    start = PixelOffsetOf(band, x0, y0);
    shape = (dy + kShortLine) * kShortLineSpan + dx + kShortLine;  // ShortLineOffsets::ShapeOf
    return true;
}

// The plan of cells [begin, count) of a block whose points lie in the band's interior, one cell
// at a time; false when a line is too long for the short line table.
template <bool kDash, bool kTail, bool kDot, bool kCross>
[[gnu::always_inline]] inline bool PlanCells(const PointBand& band, const GlyphBlock& b,
                                             int begin, int count, int centreY,
                                             BlockPlan& plan)
{
    for (int i = begin; i < count; ++i) {
        if constexpr (kDash || kTail) {
            const int y0 = kDash && kTail ? b.stick[1][i] : centreY;
            if (!PlanLine(band, b.stick[0][i], y0, b.stick[2][i], b.stick[3][i],
                          plan.stick[0][i], plan.stick[1][i])) {
                return false;
            }
        }
        if constexpr (kDot) {
            plan.dot[i] = PixelOffsetOf(band, b.dot[0][i], b.dot[1][i]);
        }
        if constexpr (kCross) {
            if (!PlanLine(band, b.cross[0][i], b.cross[1][i], b.cross[2][i], b.cross[3][i],
                          plan.cross[0][i], plan.cross[1][i])) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace
