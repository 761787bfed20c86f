// The start-up frames, pixel for pixel, against pictures kept with the tests. Any change to the
// defaults, the step, the generator or the drawing shows here.

#include <gtest/gtest.h>

#include <QtGui/QImage>

#include <string>

#include "dialog_fixture.h"

namespace {

struct GoldenFrame {
    const char* file;
    int frames;
};

class GoldenFrameTest : public DialogTest, public ::testing::WithParamInterface<GoldenFrame> {};

}  // namespace

TEST_P(GoldenFrameTest, StartUpFrameMatchesItsPicture)
{
    const GoldenFrame golden = GetParam();
    const QImage expected(QString::fromStdString(std::string(TORVELLE_GOLDEN_DIR "/") + golden.file));
    ASSERT_FALSE(expected.isNull()) << golden.file;

    const CTorvelleDlg& window = Start();
    for (int i = 0; i < golden.frames; ++i) {
        Paint();
    }
    const PixelBitmap* frame = DialogInternals::LastFrame(window);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->Width(), expected.width());
    ASSERT_EQ(frame->Height(), expected.height());
    int differing = 0;
    for (int y = 0; y < frame->Height(); ++y) {
        for (int x = 0; x < frame->Width(); ++x) {
            const uint32_t got = frame->Pixels()[static_cast<size_t>(y) * frame->Width() + x];
            differing += (got & 0xFFFFFFu) != (expected.pixel(x, y) & 0xFFFFFFu);
        }
    }
    EXPECT_EQ(differing, 0) << golden.file;
}

INSTANTIATE_TEST_SUITE_P(Frames, GoldenFrameTest,
                         ::testing::Values(GoldenFrame{"startup_frame_1.png", 1},
                                           GoldenFrame{"startup_frame_100.png", 100}));
