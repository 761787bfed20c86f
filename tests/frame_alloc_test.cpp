// The frame path must not allocate: a counting operator new watches whole frames.

#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "test_support.h"
#include "res/resource.h"

namespace {

using FrameAllocation = DialogTest;

TEST_F(FrameAllocation, FramesAllocateNothingOnceTheBufferExists)
{
    CTorvelleDlg& d = Start();
    // Every glyph, both timers firing often, and a reversal text as long as a float gets.
    for (int id : {IDC_DOT, IDC_DASH, IDC_TAIL, IDC_CROSS}) {
        SetCheck(id, 1);
    }
    DialogInternals::ReadDrawFlags(d);
    SetText(IDC_ROTFAC, "3e38");
    SetText(IDC_REVERSE, "1");
    SetText(IDC_RECENTER, "1");
    Click(IDC_FAST_FORWARD);
    const long start = AllocationCount();
    Paint();  // the first frame makes the buffer
    ASSERT_GT(AllocationCount(), start) << "the counter sees the buffer being made";

    const long before = AllocationCount();
    for (int i = 0; i < 50; ++i) {
        Paint();
    }
    EXPECT_EQ(AllocationCount() - before, 0);
    EXPECT_EQ(State().Frames(), 51);
}

// Fields of 250,000 cells or more are turned and drawn in two halves: a grid that grows keeps
// the frames after it from allocating as well, whatever its rows.
TEST_F(FrameAllocation, BandedFramesAllocateNothingAfterTheGridGrows)
{
    Start();
    SetText(IDC_ACROSS, "500");
    SetText(IDC_DOWN, "500");
    Paint();  // the buffer and the helper thread
    for (const char* down : {"800", "3000"}) {
        SetText(IDC_DOWN, down);
        const long before = AllocationCount();
        for (int i = 0; i < 3; ++i) {
            Paint();
        }
        EXPECT_EQ(AllocationCount() - before, 0) << down << " rows";
    }
}

TEST_F(FrameAllocation, FramesDrawnAheadAllocateNothingOnceTheirBitmapAndThreadExist)
{
    CTorvelleDlg& d = Start();
    d.Send(input::DrawAhead{true});
    d.Send(input::SetText{IDC_ACROSS, "500"});
    d.Send(input::SetText{IDC_DOWN, "500"});
    d.Send(input::Paint{});  // the buffer
    const long start = AllocationCount();
    d.Send(input::Paint{});  // the second bitmap and the drawing thread
    DialogInternals::Buffer(d).WaitForDrawing();
    ASSERT_GT(AllocationCount(), start);

    const long before = AllocationCount();
    for (int i = 0; i < 10; ++i) {
        d.Send(input::Paint{});
    }
    DialogInternals::Buffer(d).WaitForDrawing();
    EXPECT_EQ(AllocationCount() - before, 0);
}

}  // namespace
