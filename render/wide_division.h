#pragma once

#include <cassert>
#include <cstdint>

// (a * b + c) / d with its remainder, exactly, for the entry and exit of a clipped line, whose
// products need up to 67 bits.
struct Division {
    uint64_t quotient;
    uint64_t remainder;
};

// In two 64-bit halves, for targets without a 128-bit integer (32-bit ARM and x86): the
// product's halves, then the division in 16-bit digits, so that a remainder shifted by one digit
// still fits. For 0 < d < 2^48 and a quotient below 2^64.
inline Division MultiplyAddDivideInHalves(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    constexpr uint64_t kLow32 = 0xffffffffu;
    const uint64_t ll = (a & kLow32) * (b & kLow32);
    const uint64_t lh = (a & kLow32) * (b >> 32);
    const uint64_t hl = (a >> 32) * (b & kLow32);
    const uint64_t hh = (a >> 32) * (b >> 32);
    const uint64_t middle = (ll >> 32) + (lh & kLow32) + (hl & kLow32);
    uint64_t low = (middle << 32) | (ll & kLow32);
    const uint64_t high = hh + (lh >> 32) + (hl >> 32) + (middle >> 32) + (low + c < low);
    low += c;
    // A quotient below 2^64 leaves the high half below d.
    assert(d > 0 && d < (uint64_t{1} << 48) && high < d);
    Division result{0, high};
    for (int shift = 48; shift >= 0; shift -= 16) {
        const uint64_t part = (result.remainder << 16) | ((low >> shift) & 0xffffu);
        result.quotient = (result.quotient << 16) | (part / d);
        result.remainder = part % d;
    }
    return result;
}

// The same, with the compiler's 128-bit integer where it has one: about half the time of the
// halves on x86-64, and a frame of a dense field clips lines at every band's edges.
inline Division MultiplyAddDivide(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 Wide;
    const Wide sum = Wide{a} * b + c;
    return {static_cast<uint64_t>(sum / d), static_cast<uint64_t>(sum % d)};
#else
    return MultiplyAddDivideInHalves(a, b, c, d);
#endif
}
