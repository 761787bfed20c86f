// The coordinate arithmetic two cells at a time in SSE2's two double lanes. The build compiles
// this file for SSE2 on x86 and defines TORVELLE_SSE2_POINTS there; elsewhere it is empty.

#if defined(TORVELLE_SSE2_POINTS)
#include <emmintrin.h>

#include "render/point_kernels.h"

namespace {

// Two cells at a time in SSE2's two double lanes: the same sums, products and roundings as
// CellPoints, lane by lane, so the results are the same bits. The one difference is the
// conversion to int: the instruction gives INT_MIN for every product outside the int range
// and for NaN, where Trunc saturates or gives 0; a block in which any coordinate came out
// as INT_MIN is worked out again cell by cell.
template <bool kDash, bool kTail, bool kDot, bool kCross>
void SsePoints(const PointBand& band, double cy, const Spinner* cells, int32_t col0, int count,
               GlyphBlock& b)
{
    const __m128d sx = _mm_set1_pd(band.sx);
    const __m128d sy = _mm_set1_pd(band.sy);
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d cyy = _mm_set1_pd(cy);
    const __m128i intMin = _mm_set1_epi32(INT_MIN);
    __m128i saturated = _mm_setzero_si128();
    const auto toFloat = [](__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); };
    const auto store = [&](int32_t* to, __m128d product) {
        const __m128i pixels = _mm_cvttpd_epi32(product);
        saturated = _mm_or_si128(saturated, _mm_cmpeq_epi32(pixels, intMin));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), pixels);
    };
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const double c0 = static_cast<float>(col0 + i + 0.5);
        const double c1 = static_cast<float>(col0 + i + 1.5);
        const __m128d cx = _mm_set_pd(c1, c0);
        // The two cells' vectors, x0 y0 x1 y1 in memory, as [x0, x1, y0, y1].
        static_assert(sizeof(Spinner) == 8 && offsetof(Spinner, velX) == 0 &&
                      offsetof(Spinner, velY) == 4);
        const __m128 pair = _mm_loadu_ps(&cells[i].velX);
        const __m128 v = _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(3, 1, 2, 0));
        const __m128d vx = _mm_cvtps_pd(v);
        const __m128d vy = _mm_cvtps_pd(_mm_movehl_ps(v, v));
        if constexpr (kDash && kTail) {
            const __m128d tx = toFloat(_mm_sub_pd(cx, vx));
            const __m128d ty = toFloat(_mm_add_pd(cyy, vy));
            store(&b.stick[0][i], _mm_mul_pd(tx, sx));
            store(&b.stick[1][i], _mm_mul_pd(ty, sy));
            store(&b.stick[2][i], _mm_mul_pd(_mm_add_pd(tx, _mm_mul_pd(two, vx)), sx));
            store(&b.stick[3][i], _mm_mul_pd(_mm_sub_pd(ty, _mm_mul_pd(two, vy)), sy));
        } else if constexpr (kDash) {
            store(&b.stick[0][i], _mm_mul_pd(cx, sx));
            store(&b.stick[2][i], _mm_mul_pd(toFloat(_mm_add_pd(cx, vx)), sx));
            store(&b.stick[3][i], _mm_mul_pd(toFloat(_mm_sub_pd(cyy, vy)), sy));
        } else if constexpr (kTail) {
            store(&b.stick[0][i], _mm_mul_pd(cx, sx));
            store(&b.stick[2][i], _mm_mul_pd(toFloat(_mm_sub_pd(cx, vx)), sx));
            store(&b.stick[3][i], _mm_mul_pd(toFloat(_mm_add_pd(cyy, vy)), sy));
        }
        if constexpr (kDot) {
            store(&b.dot[0][i], _mm_mul_pd(_mm_add_pd(cx, vx), sx));
            store(&b.dot[1][i], _mm_mul_pd(_mm_sub_pd(cyy, vy), sy));
        }
        if constexpr (kCross) {
            const __m128d qx = toFloat(_mm_add_pd(cx, vy));
            const __m128d qy = toFloat(_mm_add_pd(cyy, vx));
            store(&b.cross[0][i], _mm_mul_pd(qx, sx));
            store(&b.cross[1][i], _mm_mul_pd(qy, sy));
            store(&b.cross[2][i], _mm_mul_pd(_mm_sub_pd(qx, _mm_mul_pd(two, vy)), sx));
            store(&b.cross[3][i], _mm_mul_pd(_mm_sub_pd(qy, _mm_mul_pd(two, vx)), sy));
        }
    }
    if (_mm_movemask_epi8(saturated) != 0) {
        i = 0;
    }
    CellPoints<kDash, kTail, kDot, kCross>(band, cy, cells, col0, i, count, b);
}

}  // namespace

template <bool kDash, bool kTail, bool kDot, bool kCross>
BlockRows Sse2Points(const PointBand& band, double cy, const Spinner* cells, int32_t col0,
                     int count, GlyphBlock& b)
{
    SsePoints<kDash, kTail, kDot, kCross>(band, cy, cells, col0, count, b);
    return RowsOf<kDash, kTail, kDot, kCross>(band, b, count);
}

#define TORVELLE_SSE2_POINTS_OF(kDash, kTail, kDot, kCross)                                  \
    template BlockRows Sse2Points<kDash, kTail, kDot, kCross>(                                \
        const PointBand&, double, const Spinner*, int32_t, int, GlyphBlock&);
TORVELLE_EACH_GLYPH_SET(TORVELLE_SSE2_POINTS_OF)
#endif
