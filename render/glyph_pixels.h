#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "render/pixel_surface.h"

// Small helpers of every walk. They have internal linkage: each file that includes them gets
// its own copy compiled with that file's flags, so that a file compiled for AVX2 never lends
// one of its functions to code that runs on any CPU.
namespace {

// A coordinate product as a pixel: truncation toward zero, saturating at the ends of the 32-bit
// range, NaN to 0.
inline int Trunc(double value)
{
#if defined(__wasm_nontrapping_fptoint__)
    // WebAssembly's saturating truncation is exactly this: toward zero, saturated, NaN to 0.
    return __builtin_wasm_trunc_saturate_s_i32_f64(value);
#endif
    // One test for the common case; NaN fails it.
    if (std::fabs(value) < 2147483648.0) {
        return static_cast<int>(value);
    }
    if (value > 0.0) {
        return INT_MAX;
    }
    if (value < 0.0) {
        return INT_MIN;  // also -2^31 - 0.5, whose truncation is INT_MIN itself
    }
    return 0;  // NaN
}

// The Dot's plus of five pixels around p, which must lie at least one pixel inside the pixels.
[[gnu::always_inline]] inline void SetPlus(uint32_t* p, ptrdiff_t stride)
{
    p[-1] = kBlack;
    p[0] = kBlack;
    p[1] = kBlack;
    p[-stride] = kBlack;
    p[stride] = kBlack;
}

// Pixel offsets of the Dot are added in 64 bits and clamped: a tip at the end of the int range
// lies outside every bitmap anyway.
inline int Offset(int base, int delta)
{
    const int64_t sum = int64_t{base} + delta;
    return static_cast<int>(std::clamp<int64_t>(sum, INT_MIN, INT_MAX));
}

}  // namespace
