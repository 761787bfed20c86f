// The frame path must not allocate: a counting operator new watches whole frames.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "dialog_fixture.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size)
{
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using FrameAllocation = DialogTest;

TEST_F(FrameAllocation, FramesAllocateNothingOnceTheBufferExists)
{
    CTorvelleDlg& d = Start();
    // Every glyph, both timers firing often, and a reversal text as long as a float gets.
    for (Control* box : {d.m_chkDot, d.m_chkDash, d.m_chkTail, d.m_chkCross}) {
        box->SetCheck(1);
    }
    d.OnDot();
    d.OnDash();
    d.OnTail();
    d.OnCross();
    d.m_editRotFac->SetText("3e38");
    d.m_editReverse->SetText("1");
    d.m_editRecenter->SetText("1");
    d.m_btnFastForward->Click();
    d.OnPaint();  // the first frame makes the buffer

    const long before = g_allocations.load();
    for (int i = 0; i < 50; ++i) {
        d.OnPaint();
    }
    EXPECT_EQ(g_allocations.load() - before, 0);
    EXPECT_EQ(d.FrameCount(), 51);
}

}  // namespace
