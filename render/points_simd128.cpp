// The coordinate arithmetic four cells at a time in WebAssembly's 128-bit vectors (two double
// lanes per vector, a pair of them for four cells), and the plans of blocks four cells at a
// time. The browser build compiles this file, and only this one of the coordinate files, with
// -msimd128 and defines TORVELLE_SIMD128_POINTS; elsewhere it is empty. WebAssembly has no
// fused multiply-add without its relaxed instructions, which are never asked for here.

#if defined(TORVELLE_SIMD128_POINTS)
#include <wasm_simd128.h>

#include "render/point_kernels.h"

namespace {

// Four doubles: lanes 0 and 1 in `low`, 2 and 3 in `high`.
struct Doubles4 {
    v128_t low;
    v128_t high;
};

inline Doubles4 Add(Doubles4 a, Doubles4 b)
{
    return {wasm_f64x2_add(a.low, b.low), wasm_f64x2_add(a.high, b.high)};
}

inline Doubles4 Sub(Doubles4 a, Doubles4 b)
{
    return {wasm_f64x2_sub(a.low, b.low), wasm_f64x2_sub(a.high, b.high)};
}

inline Doubles4 Mul(Doubles4 a, v128_t b)
{
    return {wasm_f64x2_mul(a.low, b), wasm_f64x2_mul(a.high, b)};
}

// Four floats as doubles, exactly.
inline Doubles4 Widen(v128_t floats)
{
    return {wasm_f64x2_promote_low_f32x4(floats),
            wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(floats, floats, 2, 3, 2, 3))};
}

// Four doubles rounded to float.
inline v128_t Narrow(Doubles4 d)
{
    return wasm_i32x4_shuffle(wasm_f32x4_demote_f64x2_zero(d.low),
                              wasm_f32x4_demote_f64x2_zero(d.high), 0, 1, 4, 5);
}

// Stores the four products truncated to int. The saturating truncation is Trunc exactly:
// toward zero, INT_MIN and INT_MAX beyond the range, NaN to 0.
inline void StorePixels4(int32_t* to, Doubles4 product)
{
    wasm_v128_store(to, wasm_i32x4_shuffle(wasm_i32x4_trunc_sat_f64x2_zero(product.low),
                                           wasm_i32x4_trunc_sat_f64x2_zero(product.high), 0,
                                           1, 4, 5));
}

inline v128_t Load4(const int32_t* from)
{
    return wasm_v128_load(from);
}

// The least and greatest of the values seen, lane by lane.
struct Range4 {
    v128_t least;
    v128_t greatest;
};

inline void Take4(const int32_t* from, Range4& range)
{
    const v128_t v = Load4(from);
    range.least = wasm_i32x4_min(range.least, v);
    range.greatest = wasm_i32x4_max(range.greatest, v);
}

// The least and the greatest of the four lanes into `least` and `greatest`.
inline void Reduce4(const Range4& range, int& least, int& greatest)
{
    v128_t low = range.least;
    v128_t high = range.greatest;
    low = wasm_i32x4_min(low, wasm_i32x4_shuffle(low, low, 2, 3, 0, 1));
    low = wasm_i32x4_min(low, wasm_i32x4_shuffle(low, low, 1, 0, 3, 2));
    high = wasm_i32x4_max(high, wasm_i32x4_shuffle(high, high, 2, 3, 0, 1));
    high = wasm_i32x4_max(high, wasm_i32x4_shuffle(high, high, 1, 0, 3, 2));
    least = wasm_i32x4_extract_lane(low, 0);
    greatest = wasm_i32x4_extract_lane(high, 0);
}

// The offset from a band's first pixel of pixel (x, y) of the frame, four at a time, for a
// band that starts at frame row `top` (both broadcast, like `stride`).
inline v128_t PixelOffset4(v128_t x, v128_t y, v128_t top, v128_t stride)
{
    return wasm_i32x4_add(wasm_i32x4_mul(wasm_i32x4_sub(y, top), stride), x);
}

// Four lines from (x0, y0) to (x1, y1), all inside the band: stores each start pixel's offset
// and its index in the short line table (ShortLineOffsets::ShapeOf), and returns all ones in
// the lanes whose line is short enough for the table, zero in the others.
inline v128_t PlanLines4(v128_t x0, v128_t y0, v128_t x1, v128_t y1, v128_t top, v128_t stride,
                         int32_t* start, int32_t* shape)
{
    const v128_t reach = wasm_i32x4_splat(kShortLine);
    const v128_t span = wasm_i32x4_splat(2 * kShortLine);
    // dx + reach and dy + reach, which are in [0, span] exactly for a short line.
    const v128_t col = wasm_i32x4_add(wasm_i32x4_sub(x1, x0), reach);
    const v128_t row = wasm_i32x4_add(wasm_i32x4_sub(y1, y0), reach);
    const v128_t most = wasm_u32x4_max(wasm_u32x4_max(col, row), span);
    wasm_v128_store(start, PixelOffset4(x0, y0, top, stride));
    // row * kShortLineSpan + col, with kShortLineSpan = 9
    wasm_v128_store(shape, wasm_i32x4_add(
                               wasm_i32x4_add(wasm_i32x4_shl(row, 3), row), col));
    return wasm_i32x4_eq(most, span);
}
static_assert(kShortLineSpan == 9, "PlanLines4 multiplies by 9");

}  // namespace

// Four cells at a time, with the products, sums and roundings of CellPoints lane by lane. A
// sum of two floats rounded to float is formed in float lanes: rounding the double sum to
// float gives the same float, since a double has more than twice a float's precision. The
// conversion to int saturates as Trunc does, so no block is worked out again.
template <bool kDash, bool kTail, bool kDot, bool kCross>
BlockRows Simd128Points(const PointBand& band, double cy, const Spinner* cells, int32_t col0,
                        int count, GlyphBlock& b)
{
    static_assert(sizeof(Spinner) == 8 && offsetof(Spinner, velX) == 0 &&
                  offsetof(Spinner, velY) == 4);
    const v128_t sx = wasm_f64x2_splat(band.sx);
    const v128_t sy = wasm_f64x2_splat(band.sy);
    const v128_t two = wasm_f64x2_splat(2.0);
    const Doubles4 cyy{wasm_f64x2_splat(cy), wasm_f64x2_splat(cy)};
    const v128_t cyf = wasm_f32x4_splat(static_cast<float>(cy));  // cy is a float
    const Doubles4 four{wasm_f64x2_splat(4.0), wasm_f64x2_splat(4.0)};
    // The columns' centres before rounding to float, col + 0.5, exact in double.
    const double first = col0;
    Doubles4 centres{wasm_f64x2_make(first + 0.5, first + 1.5),
                     wasm_f64x2_make(first + 2.5, first + 3.5)};
    int i = 0;
    for (; i + 4 <= count; i += 4, centres = Add(centres, four)) {
        const v128_t cxf = Narrow(centres);
        const Doubles4 cx = Widen(cxf);
        const v128_t low = wasm_v128_load(&cells[i].velX);       // x0 y0 x1 y1
        const v128_t high = wasm_v128_load(&cells[i + 2].velX);  // x2 y2 x3 y3
        const v128_t vxf = wasm_i32x4_shuffle(low, high, 0, 2, 4, 6);
        const v128_t vyf = wasm_i32x4_shuffle(low, high, 1, 3, 5, 7);
        const Doubles4 vx = Widen(vxf);
        const Doubles4 vy = Widen(vyf);
        if constexpr (kDash && kTail) {
            const Doubles4 tx = Widen(wasm_f32x4_sub(cxf, vxf));
            const Doubles4 ty = Widen(wasm_f32x4_add(cyf, vyf));
            StorePixels4(&b.stick[0][i], Mul(tx, sx));
            StorePixels4(&b.stick[1][i], Mul(ty, sy));
            StorePixels4(&b.stick[2][i], Mul(Add(tx, Mul(vx, two)), sx));
            StorePixels4(&b.stick[3][i], Mul(Sub(ty, Mul(vy, two)), sy));
        } else if constexpr (kDash) {
            StorePixels4(&b.stick[0][i], Mul(cx, sx));
            StorePixels4(&b.stick[2][i], Mul(Widen(wasm_f32x4_add(cxf, vxf)), sx));
            StorePixels4(&b.stick[3][i], Mul(Widen(wasm_f32x4_sub(cyf, vyf)), sy));
        } else if constexpr (kTail) {
            StorePixels4(&b.stick[0][i], Mul(cx, sx));
            StorePixels4(&b.stick[2][i], Mul(Widen(wasm_f32x4_sub(cxf, vxf)), sx));
            StorePixels4(&b.stick[3][i], Mul(Widen(wasm_f32x4_add(cyf, vyf)), sy));
        }
        if constexpr (kDot) {
            StorePixels4(&b.dot[0][i], Mul(Add(cx, vx), sx));
            StorePixels4(&b.dot[1][i], Mul(Sub(cyy, vy), sy));
        }
        if constexpr (kCross) {
            const Doubles4 qx = Widen(wasm_f32x4_add(cxf, vyf));
            const Doubles4 qy = Widen(wasm_f32x4_add(cyf, vxf));
            StorePixels4(&b.cross[0][i], Mul(qx, sx));
            StorePixels4(&b.cross[1][i], Mul(qy, sy));
            StorePixels4(&b.cross[2][i], Mul(Sub(qx, Mul(vy, two)), sx));
            StorePixels4(&b.cross[3][i], Mul(Sub(qy, Mul(vx, two)), sy));
        }
    }
    if (i < count) {
        CellPoints<kDash, kTail, kDot, kCross>(band, cy, cells, col0, i, count, b);
    }
    Range4 xs{wasm_i32x4_splat(INT_MAX), wasm_i32x4_splat(INT_MIN)};
    Range4 ys = xs;
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        if constexpr (kDash || kTail) {
            Take4(&b.stick[0][j], xs);
            Take4(&b.stick[2][j], xs);
            Take4(&b.stick[3][j], ys);
        }
        if constexpr (kDash && kTail) {
            Take4(&b.stick[1][j], ys);
        }
        if constexpr (kDot) {
            Take4(&b.dot[0][j], xs);
            Take4(&b.dot[1][j], ys);
        }
        if constexpr (kCross) {
            Take4(&b.cross[0][j], xs);
            Take4(&b.cross[1][j], ys);
            Take4(&b.cross[2][j], xs);
            Take4(&b.cross[3][j], ys);
        }
    }
    int minX = 0;
    int maxX = 0;
    BlockRows rows;
    Reduce4(xs, minX, maxX);
    Reduce4(ys, rows.minY, rows.maxY);
    if (j < count) {
        WidenRange<kDash, kTail, kDot, kCross>(b, j, count, minX, maxX, rows.minY, rows.maxY);
    }
    rows.interior = IsInteriorOf(band, minX, rows.minY, maxX, rows.maxY);
    return rows;
}

// The plan of a block whose points lie in the band's interior, four cells at a time; false
// when a line is too long for the short line table.
template <bool kDash, bool kTail, bool kDot, bool kCross>
bool Simd128PlanBlock(const PointBand& band, const GlyphBlock& b, int count, int centreY,
                      BlockPlan& plan)
{
    const v128_t top = wasm_i32x4_splat(band.top);
    const v128_t stride = wasm_i32x4_splat(static_cast<int32_t>(band.band.stride));
    v128_t fits = wasm_i32x4_splat(-1);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        if constexpr (kDash || kTail) {
            const v128_t y0 =
                kDash && kTail ? Load4(&b.stick[1][i]) : wasm_i32x4_splat(centreY);
            fits = wasm_v128_and(fits, PlanLines4(Load4(&b.stick[0][i]), y0,
                                                  Load4(&b.stick[2][i]), Load4(&b.stick[3][i]),
                                                  top, stride, &plan.stick[0][i],
                                                  &plan.stick[1][i]));
        }
        if constexpr (kDot) {
            wasm_v128_store(&plan.dot[i], PixelOffset4(Load4(&b.dot[0][i]),
                                                       Load4(&b.dot[1][i]), top, stride));
        }
        if constexpr (kCross) {
            fits = wasm_v128_and(fits, PlanLines4(Load4(&b.cross[0][i]), Load4(&b.cross[1][i]),
                                                  Load4(&b.cross[2][i]), Load4(&b.cross[3][i]),
                                                  top, stride, &plan.cross[0][i],
                                                  &plan.cross[1][i]));
        }
    }
    if (!wasm_i32x4_all_true(fits)) {
        return false;
    }
    return PlanCells<kDash, kTail, kDot, kCross>(band, b, i, count, centreY, plan);
}

#define TORVELLE_SIMD128_POINTS_OF(kDash, kTail, kDot, kCross)                               \
    template BlockRows Simd128Points<kDash, kTail, kDot, kCross>(                             \
        const PointBand&, double, const Spinner*, int32_t, int, GlyphBlock&);                \
    template bool Simd128PlanBlock<kDash, kTail, kDot, kCross>(const PointBand&,             \
                                                               const GlyphBlock&, int, int,  \
                                                               BlockPlan&);
TORVELLE_EACH_GLYPH_SET(TORVELLE_SIMD128_POINTS_OF)
#endif
