#pragma once

#include <atomic>

#include "field/spin_params.h"
#include "field/spinner_grid.h"
#include "render/pixel_surface.h"

// Draws every cell's glyphs (stick, Dot, Cross as the flags select) into `dc` for a canvas of
// width x height pixels. A grid without a positive across and down draws nothing.
void DrawCells(MemoryDC& dc, const SpinnerGrid& grid, const SpinParamBlock& params, int width,
               int height) noexcept;

// The plain walk, kept as the reference the faster paths are tested against: cell by cell, each
// line through the general routine.
void DrawCellsPlain(MemoryDC& dc, const SpinnerGrid& grid, const SpinParamBlock& params,
                    int width, int height, const std::atomic<bool>* stop = nullptr) noexcept;

// The arithmetic the banded walk works the glyphs' coordinates out with: one cell at a time,
// two cells per SSE2 instruction, or four per AVX2 instruction. All give the same ints. Fastest
// is the quickest that this build and this CPU support; the others are there so that tests and
// benchmarks can hold the walk to one of them.
enum class PointMath { Fastest, Scalar, Sse2, Avx2, Simd128 };

// Whether this build and this CPU can run `math`.
bool CanUsePointMath(PointMath math);

// What a frame is drawn on: the pixels as they are, or the field, the canvas filled white inside
// a black outline as MemoryDC::Rectangle(0, 0, width, height) draws it.
enum class Backdrop { Kept, Field };

// A flag that ends a frame's drawing early once set, checked between rows of cells: the frame
// is then unfinished and must not be shown.
using DrawStop = std::atomic<bool>;

// The whole frame: the field, then every cell's glyphs, as Rectangle and DrawCells one after
// the other would draw them. Dense fields fill each band's rows on the thread that draws it,
// right before its glyphs. With `stop`, the drawing ends early once it is set.
void DrawFrame(MemoryDC& dc, const SpinnerGrid& grid, const SpinParamBlock& params, int width,
               int height, const DrawStop* stop = nullptr) noexcept;

// The most bands DrawCellsBanded cuts a frame into.
inline constexpr int kMaxBands = 16;

// The walk of DrawCells for dense fields: the glyphs' coordinates are worked out a block of
// cells at a time with `math` (Scalar if the machine lacks it), and the frame is cut into
// `bands` horizontal bands of about equal height (at most kMaxBands, and at most one a row),
// each clipped with the exact clipper; with more than one, the calling thread and a helper
// thread made once take the bands one at a time. The pixels and the context's last position are those of
// DrawCellsPlain, drawn on `backdrop`.
void DrawCellsBanded(MemoryDC& dc, const SpinnerGrid& grid, const SpinParamBlock& params,
                     int width, int height, int bands, PointMath math = PointMath::Fastest,
                     Backdrop backdrop = Backdrop::Kept,
                     const std::atomic<bool>* stop = nullptr) noexcept;

// Converts a coordinate product to a pixel: truncation toward zero, saturating at the ends of
// the 32-bit range, NaN to 0.
int TruncToPixel(double value) noexcept;
