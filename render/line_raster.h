#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "render/pixel_surface.h"

// The inner line routine, shared by the drawing context and the drawing of the field, and
// inline so that the short glyph lines of a dense field cost no calls. Same pixels as DrawLine.

inline bool IsInside(const PixelView& view, int x, int y)
{
    return static_cast<unsigned>(x) < static_cast<unsigned>(view.width) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(view.height);
}

// Rows at least this long are filled as a block. The length is tested first: the short lines
// of a dense field are often level, and testing that first would cost them a mispredicted
// branch each.
constexpr int64_t kLongRun = 16;

// A line whose two end points lie inside the view, so that no pixel of it needs clipping. Pixel
// i of the au pixels along the major axis is offset floor((2 * i * av + au) / (2 * au)) along the
// minor axis: the ideal line rounded to the nearest pixel, halves towards the end point.
inline void DrawInsideLine(const PixelView& view, int x0, int y0, int x1, int y1, uint32_t colour)
{
    int64_t au = int64_t{x1} - x0;
    int64_t av = int64_t{y1} - y0;
    ptrdiff_t uStep = 1;
    ptrdiff_t vStep = view.stride;
    if (au < 0) {
        au = -au;
        uStep = -1;
    }
    if (av < 0) {
        av = -av;
        vStep = -vStep;
    }
    if (av > au) {
        std::swap(au, av);
        std::swap(uStep, vStep);
    }
    uint32_t* p = view.pixels + y0 * view.stride + x0;
    if (au >= kLongRun && av == 0 && (uStep == 1 || uStep == -1)) {
        std::fill_n(uStep > 0 ? p : p - au + 1, au, colour);
        return;
    }
    const int64_t twoAu = 2 * au;
    const int64_t twoAv = 2 * av;
    int64_t e = au;
    // The pointer ends on the end pixel, which lies inside the view.
    for (int64_t i = 0; i < au; ++i) {
        *p = colour;
        p += uStep;
        e += twoAv;
        if (e >= twoAu) {
            e -= twoAu;
            p += vStep;
        }
    }
}

// Lines inside the view are drawn here, lines that need clipping go to DrawLine.
inline void RasterLine(const PixelView& view, int x0, int y0, int x1, int y1, uint32_t colour)
{
    if (IsInside(view, x0, y0) && IsInside(view, x1, y1)) {
        DrawInsideLine(view, x0, y0, x1, y1, colour);
    } else {
        DrawLine(view, x0, y0, x1, y1, colour);
    }
}
