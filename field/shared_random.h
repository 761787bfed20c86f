#pragma once

#include <cstdint>

// The classic C run-time generator, never seeded: every run draws the same sequence.
// One instance is shared by the velocity resets and the recentre timer.
class SharedRandom {
public:
    // The largest draw.
    static constexpr int kMax = 0x7FFF;

    // An integer from 0 to kMax.
    int Next()
    {
        m_state = m_state * kMultiplier + kIncrement;
        return static_cast<int>((m_state >> 16) & kMax);
    }

    // Advances the generator as `count` calls of Next would, in O(log count) steps: k steps
    // of s -> a*s + c make the affine map s -> A*s + C, built by repeated squaring.
    void Jump(uint64_t count)
    {
        uint32_t stepMul = kMultiplier;
        uint32_t stepAdd = kIncrement;
        while (count != 0) {
            if (count & 1u) {
                m_state = m_state * stepMul + stepAdd;
            }
            stepAdd = stepAdd * stepMul + stepAdd;
            stepMul = stepMul * stepMul;
            count >>= 1;
        }
    }

    // Back to the state of a fresh process; for tests only.
    void Restart() { m_state = 1; }

    bool operator==(const SharedRandom&) const = default;

private:
    static constexpr uint32_t kMultiplier = 214013u;
    static constexpr uint32_t kIncrement = 2531011u;

    uint32_t m_state = 1;
};

inline SharedRandom g_random;

// The field turns a draw into a fraction of a whole: a turn for a reset's angle, the field's
// width or height for a new centre. The whole has this many steps; every draw is below it, so a
// draw is used as it comes and the top steps are never reached.
inline constexpr int kRandomSteps = 33333;
static_assert(SharedRandom::kMax < kRandomSteps);
