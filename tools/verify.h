#pragma once

#include <cstdio>
#include <cstdlib>

// Checks a precondition in every build, NDEBUG or not: a broken one ends the program at once,
// saying where and what, before it can do harm further on.
#define TORVELLE_VERIFY(condition) \
    ((condition) ? static_cast<void>(0) : VerifyFailed(#condition, __FILE__, __LINE__))

[[noreturn, gnu::cold, gnu::noinline]] inline void VerifyFailed(const char* condition,
                                                                const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: TORVELLE_VERIFY(%s) failed\n", file, line, condition);
    std::abort();
}
