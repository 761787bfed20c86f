#include "render/line_raster.h"

#include <algorithm>

#include "render/wide_division.h"

namespace {

// Coordinates and differences are held in 64 bits: a difference of two ints needs 33 bits and the
// doubled error term 34. Only the entry and exit of a clipped line multiply two such values, in
// MultiplyAddDivide, once per line.

bool CanDraw(const PixelView& view)
{
    return view.pixels != nullptr && view.width > 0 && view.height > 0;
}

// Sets the pixels of the visible part of the half-open run [from, to) of one row.
void DrawRow(const PixelView& view, int64_t y, int64_t from, int64_t to, uint32_t colour)
{
    if (y < 0 || y >= view.height) {
        return;
    }
    const int64_t first = std::max<int64_t>(from, 0);
    const int64_t last = std::min<int64_t>(to, view.width);
    if (first < last) {
        std::fill_n(view.pixels + y * view.stride + first, last - first, colour);
    }
}

void DrawColumn(const PixelView& view, int64_t x, int64_t from, int64_t to, uint32_t colour)
{
    if (x < 0 || x >= view.width) {
        return;
    }
    const int64_t first = std::max<int64_t>(from, 0);
    const int64_t last = std::min<int64_t>(to, view.height);
    if (first >= last) {
        return;
    }
    uint32_t* p = view.pixels + first * view.stride + x;
    for (int64_t y = first; y < last; ++y, p += view.stride) {
        *p = colour;
    }
}

// One axis of a slanted line in the frame of its major (u) and minor (v) axis: start coordinate,
// direction (+1 or -1), absolute extent, the size of the view along the axis and the pointer
// step for one pixel along it.
struct LineAxis {
    int64_t start;
    int64_t sign;
    int64_t extent;
    int64_t limit;
    ptrdiff_t stride;
};

// The range [first, last] of steps i at which a coordinate start + sign * i lies in [0, limit).
void VisibleSteps(int64_t start, int64_t sign, int64_t limit, int64_t& first, int64_t& last)
{
    if (sign > 0) {
        first = -start;
        last = limit - 1 - start;
    } else {
        first = start - limit + 1;
        last = start;
    }
}

// Draws a line whose major axis u has extent au >= av > 0 along the minor axis v. Pixel i, for
// 0 <= i < au, sits at u = u0 + su * i and v = v0 + sv * q(i) with
// q(i) = floor((2 * i * av + au) / (2 * au)), the ideal line rounded to the nearest pixel, halves
// towards the end point. The error term e(i) = (2 * i * av + au) mod (2 * au) steps by 2 * av.
//
// Clipping picks the steps whose u and v lie inside the view: both are monotone in i, so each
// gives one interval of steps. The loop then starts at the first visible step with the error
// term the unclipped line has there, and runs only over the visible steps.
void DrawSlanted(const PixelView& view, const LineAxis& u, const LineAxis& v, uint32_t colour)
{
    const int64_t au = u.extent;
    const int64_t av = v.extent;

    int64_t first = 0;
    int64_t last = 0;
    VisibleSteps(u.start, u.sign, u.limit, first, last);
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, au - 1);
    if (first > last) {
        return;
    }

    // The minor coordinate's visible range as a range of q; q(i) runs from 0 to at most av.
    int64_t qFirst = 0;
    int64_t qLast = 0;
    VisibleSteps(v.start, v.sign, v.limit, qFirst, qLast);
    if (qFirst > av || qLast < 0 || qFirst > qLast) {
        return;
    }
    if (qFirst > 0) {
        // The smallest i with 2 * i * av + au >= 2 * au * qFirst.
        const uint64_t den = 2 * static_cast<uint64_t>(av);
        const Division i = MultiplyAddDivide(static_cast<uint64_t>(au),
                                             static_cast<uint64_t>(2 * qFirst - 1), den - 1, den);
        first = std::max<int64_t>(first, static_cast<int64_t>(i.quotient));
    }
    if (qLast < av) {
        // The largest i with 2 * i * av + au < 2 * au * (qLast + 1), one below the smallest i
        // with 2 * i * av >= au * (2 * qLast + 1).
        const uint64_t den = 2 * static_cast<uint64_t>(av);
        const Division i = MultiplyAddDivide(static_cast<uint64_t>(au),
                                             static_cast<uint64_t>(2 * qLast + 1), den - 1, den);
        last = std::min<int64_t>(last, static_cast<int64_t>(i.quotient) - 1);
    }
    if (first > last) {
        return;
    }

    const int64_t twoAu = 2 * au;
    const int64_t twoAv = 2 * av;
    int64_t q = 0;
    int64_t e = au;
    if (first > 0) {
        // (2 * first * av + au) / (2 * au) and its remainder.
        const Division at = MultiplyAddDivide(static_cast<uint64_t>(first),
                                              static_cast<uint64_t>(twoAv),
                                              static_cast<uint64_t>(au),
                                              static_cast<uint64_t>(twoAu));
        q = static_cast<int64_t>(at.quotient);
        e = static_cast<int64_t>(at.remainder);
    }
    const int64_t uPos = u.start + u.sign * first;
    const int64_t vPos = v.start + v.sign * q;
    uint32_t* p = view.pixels + uPos * u.stride + vPos * v.stride;
    StepLine(p, last - first + 1, u.sign * u.stride, v.sign * v.stride, e, twoAu, twoAv, colour);
}

}  // namespace

void DrawLine(const PixelView& view, int x0, int y0, int x1, int y1, uint32_t colour) noexcept
{
    DrawLine64(view, x0, y0, x1, y1, colour);
}

void DrawLine64(const PixelView& view, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                uint32_t colour) noexcept
{
    if (!CanDraw(view)) {
        return;
    }
    const int64_t dx = x1 - x0;
    const int64_t dy = y1 - y0;
    if (dy == 0) {
        if (dx > 0) {
            DrawRow(view, y0, x0, x1, colour);
        } else if (dx < 0) {
            DrawRow(view, y0, x1 + 1, x0 + 1, colour);
        }
        return;
    }
    if (dx == 0) {
        if (dy > 0) {
            DrawColumn(view, x0, y0, y1, colour);
        } else {
            DrawColumn(view, x0, y1 + 1, y0 + 1, colour);
        }
        return;
    }
    if (IsInside64(view, x0, y0) && IsInside64(view, x1, y1)) {
        DrawInsideLine(view, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1),
                       static_cast<int>(y1), colour);
        return;
    }
    const LineAxis x{x0, dx > 0 ? 1 : -1, dx > 0 ? dx : -dx, view.width, 1};
    const LineAxis y{y0, dy > 0 ? 1 : -1, dy > 0 ? dy : -dy, view.height, view.stride};
    if (x.extent >= y.extent) {
        DrawSlanted(view, x, y, colour);
    } else {
        DrawSlanted(view, y, x, colour);
    }
}
