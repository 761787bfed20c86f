// The one place that asks the CPU which kinds of coordinate arithmetic it runs.

#include "render/canvas_renderer.h"
#include "render/glyph_points.h"

PointMath ResolvePointMath(PointMath math)
{
#if defined(TORVELLE_AVX2_POINTS)
    static const bool avx2 = __builtin_cpu_supports("avx2");
#else
    constexpr bool avx2 = false;
#endif
#if defined(TORVELLE_SSE2_POINTS) && defined(__SSE2__)
    constexpr bool sse2 = true;  // every CPU the build is for has it
#elif defined(TORVELLE_SSE2_POINTS)
    static const bool sse2 = __builtin_cpu_supports("sse2");
#else
    constexpr bool sse2 = false;
#endif
#if defined(TORVELLE_SIMD128_POINTS)
    constexpr bool simd128 = true;  // the module holds vector instructions elsewhere too
#else
    constexpr bool simd128 = false;
#endif
    switch (math) {
    case PointMath::Fastest:
        return avx2      ? PointMath::Avx2
               : sse2    ? PointMath::Sse2
               : simd128 ? PointMath::Simd128
                         : PointMath::Scalar;
    case PointMath::Avx2:
        return avx2 ? math : PointMath::Scalar;
    case PointMath::Sse2:
        return sse2 ? math : PointMath::Scalar;
    case PointMath::Simd128:
        return simd128 ? math : PointMath::Scalar;
    case PointMath::Scalar:
        break;
    }
    return PointMath::Scalar;
}

bool CanUsePointMath(PointMath math)
{
    return math == PointMath::Fastest || math == PointMath::Scalar ||
           ResolvePointMath(math) == math;
}
