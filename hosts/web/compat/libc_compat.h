#pragma once

// What the browser build's C and C++ libraries (Emscripten 3.1.x: musl and an older libc++) lack
// of what the program uses. The build puts this header in front of every source file of the
// browser build (-include), so the code itself stays as it is on Linux.
//
// Provides:
//  - renameat2 with RENAME_NOREPLACE, on the one-threaded in-memory file system;
//  - std::bit_cast;
//  - std::from_chars for double and std::to_chars for float (shortest) and double (fixed with a
//    precision), from the C library's exactly rounding strtod and snprintf in the C locale.
// Does not provide:
//  - FIXME: cos as Linux's C library rounds it. The browser's cos differs from it in the last
//    bit of the double for about 0.06% of the angles the speed law gives near its defaults
//    (|angle| <= 0.1) and 1.5% of those up to 10 radians; its sine, which the field rounds to
//    float, agreed on all of 2 million angles. A differing cosine changes a cell's stored
//    vector only where it tips the rounding to float, which none of the web test's fields
//    showed (their vectors agree bit for bit), but a long run can differ in a last bit. Only
//    a cosine of the program's own, the same in both builds, closes this: rounding correctly
//    here would not, as Linux's cos is not always correctly rounded either.
//  - the other overloads and formats of the floating-point from_chars and to_chars; a call to one
//    of them does not compile, so nothing falls back silently.

#ifdef __cplusplus
#include <bit>
#include <charconv>
#endif
#include <fcntl.h>
#include <stdio.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1u << 0)
#ifdef __cplusplus
extern "C"
#endif
    int
    renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned flags);
#endif

#if defined(__cplusplus) && !defined(__cpp_lib_bit_cast)
namespace std {

template <class To, class From>
constexpr To bit_cast(const From& from) noexcept
{
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, from);
}

}  // namespace std
#endif

#if defined(__cplusplus) && defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
namespace std {

// The text as strtod reads it in the C locale, with from_chars's rules: no leading blanks or
// plus sign, and result_out_of_range (value untouched) beyond the double range.
from_chars_result from_chars(const char* first, const char* last, double& value,
                             chars_format format = chars_format::general);

// The shortest text that reads back as `value`.
to_chars_result to_chars(char* first, char* last, float value);
to_chars_result to_chars(char* first, char* last, double value);

// `value` with `precision` digits after the point, rounded exactly.
to_chars_result to_chars(char* first, char* last, double value, chars_format format,
                         int precision);

}  // namespace std
#endif
