// The coordinate arithmetic four cells at a time in AVX2's double lanes, and the plans of
// blocks eight cells at a time. The build compiles this file, and only this one, for AVX2 and
// never for FMA (a fused multiply and add would round once where the plain walk rounds twice),
// and defines TORVELLE_AVX2_POINTS where it does; elsewhere it is empty. Its functions run only
// where the CPU reports AVX2 (ResolvePointMath). Everything it makes besides them has internal
// linkage, so that no code compiled here can stand in for a function other code calls.

#if defined(TORVELLE_AVX2_POINTS)
#include <immintrin.h>

#include "render/point_kernels.h"

namespace {

// The vectors of four cells, which are velX, velY one after the other.
[[gnu::always_inline]] inline void LoadVectors4(const Spinner* cells, __m128& vx, __m128& vy)
{
    static_assert(sizeof(Spinner) == 8 && offsetof(Spinner, velX) == 0 &&
                  offsetof(Spinner, velY) == 4);
    const __m128 low = _mm_loadu_ps(&cells[0].velX);   // x0 y0 x1 y1
    const __m128 high = _mm_loadu_ps(&cells[2].velX);  // x2 y2 x3 y3
    vx = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    vy = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}

// Stores the four products truncated to int.
[[gnu::always_inline]] inline void StorePixels4(int32_t* to, __m256d product)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_cvttpd_epi32(product));
}

[[gnu::always_inline]] inline __m256i Load8(const int32_t* from)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

[[gnu::always_inline]] inline void Store8(int32_t* to, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
}

// The least and greatest of the values seen, lane by lane.
struct Range8 {
    __m256i least;
    __m256i greatest;
};

[[gnu::always_inline]] inline void Take8(const int32_t* from, Range8& range)
{
    const __m256i v = Load8(from);
    range.least = _mm256_min_epi32(range.least, v);
    range.greatest = _mm256_max_epi32(range.greatest, v);
}

// The least and the greatest of the eight lanes into `least` and `greatest`.
[[gnu::always_inline]] inline void Reduce8(const Range8& range, int& least, int& greatest)
{
    __m128i low = _mm_min_epi32(_mm256_castsi256_si128(range.least),
                                _mm256_extracti128_si256(range.least, 1));
    __m128i high = _mm_max_epi32(_mm256_castsi256_si128(range.greatest),
                                 _mm256_extracti128_si256(range.greatest, 1));
    low = _mm_min_epi32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
    low = _mm_min_epi32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(2, 3, 0, 1)));
    high = _mm_max_epi32(high, _mm_shuffle_epi32(high, _MM_SHUFFLE(1, 0, 3, 2)));
    high = _mm_max_epi32(high, _mm_shuffle_epi32(high, _MM_SHUFFLE(2, 3, 0, 1)));
    least = _mm_cvtsi128_si32(low);
    greatest = _mm_cvtsi128_si32(high);
}

// The offset from a band's first pixel of pixel (x, y) of the frame, eight at a time, for a
// band that starts at frame row `top` (both broadcast, like `stride`).
[[gnu::always_inline]] inline __m256i PixelOffset8(__m256i x, __m256i y, __m256i top,
                                                   __m256i stride)
{
    return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(y, top), stride), x);
}

// Eight lines from (x0, y0) to (x1, y1), all inside the band: stores each start pixel's offset
// and its index in the short line table (ShortLineOffsets::ShapeOf), and returns all ones in
// the lanes whose line is short enough for the table, zero in the others.
[[gnu::always_inline]] inline __m256i PlanLines8(__m256i x0, __m256i y0, __m256i x1,
                                                 __m256i y1, __m256i top, __m256i stride,
                                                 int32_t* start, int32_t* shape)
{
    const __m256i reach = _mm256_set1_epi32(kShortLine);
    const __m256i span = _mm256_set1_epi32(2 * kShortLine);
    // dx + reach and dy + reach, which are in [0, span] exactly for a short line.
    const __m256i col = _mm256_add_epi32(_mm256_sub_epi32(x1, x0), reach);
    const __m256i row = _mm256_add_epi32(_mm256_sub_epi32(y1, y0), reach);
    const __m256i most = _mm256_max_epu32(_mm256_max_epu32(col, row), span);
    Store8(start, PixelOffset8(x0, y0, top, stride));
    // row * kShortLineSpan + col, with kShortLineSpan = 9
    Store8(shape, _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(row, 3), row), col));
    return _mm256_cmpeq_epi32(most, span);
}
static_assert(kShortLineSpan == 9, "PlanLines8 multiplies by 9");

}  // namespace

// Four cells at a time in AVX2's four double lanes, with the products, sums and roundings
// of CellPoints lane by lane, and the redo rule of SsePoints. A sum of two floats rounded to
// float is formed in float lanes: rounding the double sum to float gives the same float,
// since a double has more than twice a float's precision. The least and greatest pixel of
// each axis, worked out afterwards, call for the redo when one is INT_MIN, and otherwise
// tell which rows the block reaches and whether it lies in the band's interior.
template <bool kDash, bool kTail, bool kDot, bool kCross>
BlockRows Avx2Points(const PointBand& band, double cy, const Spinner* cells, int32_t col0,
                     int count, GlyphBlock& b)
{
    const __m256d sx = _mm256_set1_pd(band.sx);
    const __m256d sy = _mm256_set1_pd(band.sy);
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d cyy = _mm256_set1_pd(cy);
    const __m128 cyf = _mm_set1_ps(static_cast<float>(cy));  // cy is a float
    const __m256d four = _mm256_set1_pd(4.0);
    // The columns' centres before rounding to float, col + 0.5, exact in double.
    __m256d centres = _mm256_add_pd(_mm256_set1_pd(col0), _mm256_set_pd(3.5, 2.5, 1.5, 0.5));
    int i = 0;
    for (; i + 4 <= count; i += 4, centres = _mm256_add_pd(centres, four)) {
        const __m128 cxf = _mm256_cvtpd_ps(centres);
        const __m256d cx = _mm256_cvtps_pd(cxf);
        __m128 vxf;
        __m128 vyf;
        LoadVectors4(&cells[i], vxf, vyf);
        const __m256d vx = _mm256_cvtps_pd(vxf);
        const __m256d vy = _mm256_cvtps_pd(vyf);
        if constexpr (kDash && kTail) {
            const __m256d tx = _mm256_cvtps_pd(_mm_sub_ps(cxf, vxf));
            const __m256d ty = _mm256_cvtps_pd(_mm_add_ps(cyf, vyf));
            StorePixels4(&b.stick[0][i], _mm256_mul_pd(tx, sx));
            StorePixels4(&b.stick[1][i], _mm256_mul_pd(ty, sy));
            StorePixels4(&b.stick[2][i],
                         _mm256_mul_pd(_mm256_add_pd(tx, _mm256_mul_pd(two, vx)), sx));
            StorePixels4(&b.stick[3][i],
                         _mm256_mul_pd(_mm256_sub_pd(ty, _mm256_mul_pd(two, vy)), sy));
        } else if constexpr (kDash) {
            StorePixels4(&b.stick[0][i], _mm256_mul_pd(cx, sx));
            StorePixels4(&b.stick[2][i],
                         _mm256_mul_pd(_mm256_cvtps_pd(_mm_add_ps(cxf, vxf)), sx));
            StorePixels4(&b.stick[3][i],
                         _mm256_mul_pd(_mm256_cvtps_pd(_mm_sub_ps(cyf, vyf)), sy));
        } else if constexpr (kTail) {
            StorePixels4(&b.stick[0][i], _mm256_mul_pd(cx, sx));
            StorePixels4(&b.stick[2][i],
                         _mm256_mul_pd(_mm256_cvtps_pd(_mm_sub_ps(cxf, vxf)), sx));
            StorePixels4(&b.stick[3][i],
                         _mm256_mul_pd(_mm256_cvtps_pd(_mm_add_ps(cyf, vyf)), sy));
        }
        if constexpr (kDot) {
            StorePixels4(&b.dot[0][i], _mm256_mul_pd(_mm256_add_pd(cx, vx), sx));
            StorePixels4(&b.dot[1][i], _mm256_mul_pd(_mm256_sub_pd(cyy, vy), sy));
        }
        if constexpr (kCross) {
            const __m256d qx = _mm256_cvtps_pd(_mm_add_ps(cxf, vyf));
            const __m256d qy = _mm256_cvtps_pd(_mm_add_ps(cyf, vxf));
            StorePixels4(&b.cross[0][i], _mm256_mul_pd(qx, sx));
            StorePixels4(&b.cross[1][i], _mm256_mul_pd(qy, sy));
            StorePixels4(&b.cross[2][i],
                         _mm256_mul_pd(_mm256_sub_pd(qx, _mm256_mul_pd(two, vy)), sx));
            StorePixels4(&b.cross[3][i],
                         _mm256_mul_pd(_mm256_sub_pd(qy, _mm256_mul_pd(two, vx)), sy));
        }
    }
    if (i < count) {
        CellPoints<kDash, kTail, kDot, kCross>(band, cy, cells, col0, i, count, b);
    }
    Range8 xs{_mm256_set1_epi32(INT_MAX), _mm256_set1_epi32(INT_MIN)};
    Range8 ys = xs;
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        if constexpr (kDash || kTail) {
            Take8(&b.stick[0][j], xs);
            Take8(&b.stick[2][j], xs);
            Take8(&b.stick[3][j], ys);
        }
        if constexpr (kDash && kTail) {
            Take8(&b.stick[1][j], ys);
        }
        if constexpr (kDot) {
            Take8(&b.dot[0][j], xs);
            Take8(&b.dot[1][j], ys);
        }
        if constexpr (kCross) {
            Take8(&b.cross[0][j], xs);
            Take8(&b.cross[1][j], ys);
            Take8(&b.cross[2][j], xs);
            Take8(&b.cross[3][j], ys);
        }
    }
    int minX = 0;
    int maxX = 0;
    BlockRows rows;
    Reduce8(xs, minX, maxX);
    Reduce8(ys, rows.minY, rows.maxY);
    if (j < count) {
        WidenRange<kDash, kTail, kDot, kCross>(b, j, count, minX, maxX, rows.minY, rows.maxY);
    }
    if (minX == INT_MIN || rows.minY == INT_MIN) {
        CellPoints<kDash, kTail, kDot, kCross>(band, cy, cells, col0, 0, count, b);
        return RowsOf<kDash, kTail, kDot, kCross>(band, b, count);
    }
    rows.interior = IsInteriorOf(band, minX, rows.minY, maxX, rows.maxY);
    return rows;
}

// The plan of a block whose points lie in the band's interior, eight cells at a time; false
// when a line is too long for the short line table.
template <bool kDash, bool kTail, bool kDot, bool kCross>
bool Avx2PlanBlock(const PointBand& band, const GlyphBlock& b, int count, int centreY,
                   BlockPlan& plan)
{
    const __m256i top = _mm256_set1_epi32(band.top);
    const __m256i stride = _mm256_set1_epi32(static_cast<int32_t>(band.band.stride));
    __m256i fits = _mm256_set1_epi32(-1);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        if constexpr (kDash || kTail) {
            const __m256i y0 = kDash && kTail ? Load8(&b.stick[1][i])
                                              : _mm256_set1_epi32(centreY);
            fits = _mm256_and_si256(
                fits, PlanLines8(Load8(&b.stick[0][i]), y0, Load8(&b.stick[2][i]),
                                 Load8(&b.stick[3][i]), top, stride, &plan.stick[0][i],
                                 &plan.stick[1][i]));
        }
        if constexpr (kDot) {
            Store8(&plan.dot[i],
                   PixelOffset8(Load8(&b.dot[0][i]), Load8(&b.dot[1][i]), top, stride));
        }
        if constexpr (kCross) {
            fits = _mm256_and_si256(
                fits, PlanLines8(Load8(&b.cross[0][i]), Load8(&b.cross[1][i]),
                                 Load8(&b.cross[2][i]), Load8(&b.cross[3][i]), top, stride,
                                 &plan.cross[0][i], &plan.cross[1][i]));
        }
    }
    if (_mm256_movemask_epi8(fits) != -1) {
        return false;
    }
    return PlanCells<kDash, kTail, kDot, kCross>(band, b, i, count, centreY, plan);
}

#define TORVELLE_AVX2_POINTS_OF(kDash, kTail, kDot, kCross)                                  \
    template BlockRows Avx2Points<kDash, kTail, kDot, kCross>(                                \
        const PointBand&, double, const Spinner*, int32_t, int, GlyphBlock&);                \
    template bool Avx2PlanBlock<kDash, kTail, kDot, kCross>(const PointBand&,                \
                                                            const GlyphBlock&, int, int,     \
                                                            BlockPlan&);
TORVELLE_EACH_GLYPH_SET(TORVELLE_AVX2_POINTS_OF)
#endif
