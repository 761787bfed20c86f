#pragma once

#include <cstdint>

// The classic C run-time generator, never seeded: every run draws the same sequence.
// One instance is shared by the velocity resets and the recentre timer.
class SharedRandom {
public:
    // An integer from 0 to 32767.
    int Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFFu);
    }

    // Back to the state of a fresh process; for tests only.
    void Restart() { m_state = 1; }

private:
    uint32_t m_state = 1;
};

inline SharedRandom g_random;

// A draw as the field takes it: rand() mod 33333, which never changes the value.
inline int DrawRandom() { return g_random.Next() % 33333; }
