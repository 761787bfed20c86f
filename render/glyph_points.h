#pragma once

#include <climits>
#include <cstdint>

#include "field/spinner_grid.h"
#include "render/canvas_renderer.h"
#include "render/pixel_surface.h"

// The coordinate arithmetic of the banded walk: the glyphs' pixel coordinates of a block of
// cells of one row, worked out before any of them is drawn, with one kind of arithmetic per
// instruction set. Each kind lives in a file of its own compiled for its instruction set
// (points_scalar.cpp, points_sse2.cpp, points_avx2.cpp, and points_simd128.cpp for
// WebAssembly); BlockPoints below is the one place that chooses between them, and
// ResolvePointMath the one that asks the CPU.

// The band the points are worked out for: the scale factors, stored as floats and used in
// double, and the band's pixels, which start at frame row `top`.
struct PointBand {
    double sx;
    double sy;
    PixelView band;
    int top;
};

// The pixel coordinates of the glyphs of up to kCells cells of one row. Which arrays are filled
// depends on the glyphs: the stick's end points (a dash or tail alone starts at the column's
// centre and the row's centre), the Dot's centre, and the Cross's end points.
struct GlyphBlock {
    static constexpr int kCells = 64;
    static constexpr int kEdgeCells = 4;
    int32_t stick[4][kCells];
    int32_t dot[2][kCells];
    int32_t cross[4][kCells];
};

// What the arithmetic tells of a block: whether all its points lie in the band's interior (see
// IsInteriorOf in point_kernels.h), and the least and greatest frame row among them.
struct BlockRows {
    bool interior = false;
    int minY = INT_MAX;
    int maxY = INT_MIN;
};

// A block in the band's interior whose lines are all short, ready to be drawn with no test
// left: each line's start pixel as an offset from the band's first pixel and its index in the
// short line table, and each Dot's centre as an offset. The offsets are 32-bit: a band is part
// of a bitmap, whose every pixel offset fits.
static_assert(PixelBitmap::kMaxPixels - 1 <= INT32_MAX,
              "a bitmap's pixel offsets must fit the plans' 32 bits");
struct BlockPlan {
    int32_t stick[2][GlyphBlock::kCells];  // start, shape
    int32_t dot[GlyphBlock::kCells];
    int32_t cross[2][GlyphBlock::kCells];  // start, shape
};

// The kind of arithmetic a frame runs: `math` if the machine has it, otherwise the fastest it
// has for Fastest and the scalar one for the rest. The CPU is asked once.
PointMath ResolvePointMath(PointMath math);

// The glyphs' coordinates of the `count` cells from `cells` on, the first in column `col0` of
// the row whose centre is `cy`, and what is known of the rows they span. Each kind gives the
// same ints as DrawCellsPlain's arithmetic. Defined, for every set of glyphs, in the file of
// its instruction set; call them through BlockPoints.
template <bool kDash, bool kTail, bool kDot, bool kCross>
BlockRows ScalarPoints(const PointBand& band, double cy, const Spinner* cells, int32_t col0,
                       int count, GlyphBlock& b);
template <bool kDash, bool kTail, bool kDot, bool kCross>
BlockRows Sse2Points(const PointBand& band, double cy, const Spinner* cells, int32_t col0,
                     int count, GlyphBlock& b);
template <bool kDash, bool kTail, bool kDot, bool kCross>
BlockRows Avx2Points(const PointBand& band, double cy, const Spinner* cells, int32_t col0,
                     int count, GlyphBlock& b);
template <bool kDash, bool kTail, bool kDot, bool kCross>
BlockRows Simd128Points(const PointBand& band, double cy, const Spinner* cells, int32_t col0,
                        int count, GlyphBlock& b);

// The plan of a block whose points lie in the band's interior: one cell at a time, eight at a
// time with AVX2 (only where Avx2Points runs) or four with WebAssembly's vectors; false when a
// line is too long for the short line table. Call them through PlanBlock.
template <bool kDash, bool kTail, bool kDot, bool kCross>
bool ScalarPlanBlock(const PointBand& band, const GlyphBlock& b, int count, int centreY,
                     BlockPlan& plan);
template <bool kDash, bool kTail, bool kDot, bool kCross>
bool Avx2PlanBlock(const PointBand& band, const GlyphBlock& b, int count, int centreY,
                   BlockPlan& plan);
template <bool kDash, bool kTail, bool kDot, bool kCross>
bool Simd128PlanBlock(const PointBand& band, const GlyphBlock& b, int count, int centreY,
                      BlockPlan& plan);

// Which instruction sets this build has a file for (the build says so, with the flags it
// compiles that file with).
#if defined(TORVELLE_SSE2_POINTS)
inline constexpr bool kHasSse2Points = true;
#else
inline constexpr bool kHasSse2Points = false;
#endif
#if defined(TORVELLE_AVX2_POINTS)
inline constexpr bool kHasAvx2Points = true;
#else
inline constexpr bool kHasAvx2Points = false;
#endif
#if defined(TORVELLE_SIMD128_POINTS)
inline constexpr bool kHasSimd128Points = true;
#else
inline constexpr bool kHasSimd128Points = false;
#endif

// The block's points with `math`, which ResolvePointMath gave.
template <bool kDash, bool kTail, bool kDot, bool kCross>
inline BlockRows BlockPoints(PointMath math, const PointBand& band, double cy,
                             const Spinner* cells, int32_t col0, int count, GlyphBlock& b)
{
    if constexpr (kHasAvx2Points) {
        if (math == PointMath::Avx2) {
            return Avx2Points<kDash, kTail, kDot, kCross>(band, cy, cells, col0, count, b);
        }
    }
    if constexpr (kHasSse2Points) {
        if (math == PointMath::Sse2) {
            return Sse2Points<kDash, kTail, kDot, kCross>(band, cy, cells, col0, count, b);
        }
    }
    if constexpr (kHasSimd128Points) {
        if (math == PointMath::Simd128) {
            return Simd128Points<kDash, kTail, kDot, kCross>(band, cy, cells, col0, count, b);
        }
    }
    return ScalarPoints<kDash, kTail, kDot, kCross>(band, cy, cells, col0, count, b);
}

// The plan of a block with `math`, which ResolvePointMath gave.
template <bool kDash, bool kTail, bool kDot, bool kCross>
inline bool PlanBlock(PointMath math, const PointBand& band, const GlyphBlock& b, int count,
                      int centreY, BlockPlan& plan)
{
    if constexpr (kHasAvx2Points) {
        if (math == PointMath::Avx2) {
            return Avx2PlanBlock<kDash, kTail, kDot, kCross>(band, b, count, centreY, plan);
        }
    }
    if constexpr (kHasSimd128Points) {
        if (math == PointMath::Simd128) {
            return Simd128PlanBlock<kDash, kTail, kDot, kCross>(band, b, count, centreY, plan);
        }
    }
    return ScalarPlanBlock<kDash, kTail, kDot, kCross>(band, b, count, centreY, plan);
}

// Calls `macro(kDash, kTail, kDot, kCross)` for each of the sixteen sets of glyphs, so that each
// file of arithmetic makes its functions for all of them.
#define TORVELLE_EACH_GLYPH_SET(macro)                                                        \
    macro(false, false, false, false) macro(true, false, false, false)                       \
    macro(false, true, false, false) macro(true, true, false, false)                         \
    macro(false, false, true, false) macro(true, false, true, false)                         \
    macro(false, true, true, false) macro(true, true, true, false)                           \
    macro(false, false, false, true) macro(true, false, false, true)                         \
    macro(false, true, false, true) macro(true, true, false, true)                           \
    macro(false, false, true, true) macro(true, false, true, true)                           \
    macro(false, true, true, true) macro(true, true, true, true)
