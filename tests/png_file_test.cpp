// The PNG encoder: every frame decodes, through Qt's reader (libpng, which checks every CRC and
// the zlib stream's checksum), to exactly its pixels, whatever its content asks of the matcher.

#include <gtest/gtest.h>

#include <QtCore/QByteArray>
#include <QtGui/QImage>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/png_file.h"

namespace {

struct FrameCase {
    const char* name;
    int width;
    int height;
    std::function<uint32_t(int x, int y, uint32_t& random)> pixel;
};

uint32_t NextRandom(uint32_t& state)
{
    state = state * 214013u + 2531011u;
    return state >> 8;
}

class PngEncodeTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(PngEncodeTest, DecodesToTheSamePixels)
{
    const FrameCase& frame = GetParam();
    std::vector<uint32_t> pixels;
    uint32_t random = 1;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            pixels.push_back(frame.pixel(x, y, random) & 0xFFFFFFu);
        }
    }
    const std::string file = EncodePng(pixels.data(), frame.width, frame.height);
    const QImage image = QImage::fromData(
        QByteArray::fromRawData(file.data(), static_cast<qsizetype>(file.size())), "PNG");
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), frame.width);
    ASSERT_EQ(image.height(), frame.height);
    EXPECT_EQ(image.dotsPerMeterX(), 3937);
    EXPECT_EQ(image.dotsPerMeterY(), 3937);
    int differing = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const uint32_t want = pixels[static_cast<size_t>(y) * frame.width + x];
            if ((image.pixel(x, y) & 0xFFFFFFu) != want && differing++ < 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // The same frame always gives the same bytes.
    EXPECT_EQ(EncodePng(pixels.data(), frame.width, frame.height), file);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PngEncodeTest,
    ::testing::Values(
        FrameCase{"OnePixel", 1, 1, [](int, int, uint32_t&) { return 0x123456u; }},
        // Runs longer than the longest match, and rows that repeat the one above.
        FrameCase{"Background", 546, 572, [](int, int, uint32_t&) { return 0xF0F0F0u; }},
        // Nothing to match: every byte a literal, every literal value used.
        FrameCase{"Noise", 97, 61, [](int, int, uint32_t& r) { return NextRandom(r); }},
        // Sticks on the background: matches of every length and many distances.
        FrameCase{"Lines", 300, 200,
                  [](int x, int y, uint32_t&) {
                      return (x * 7 + y * 3) % 37 == 0 || (x - y) % 53 == 0 ? 0x000000u : 0xF0F0F0u;
                  }},
        // A row of noise repeated further down than the window reaches: old places in the
        // hash chains must be passed over, not matched.
        FrameCase{"RepeatsBeyondTheWindow", 12000, 4,
                  [](int x, int, uint32_t&) {
                      uint32_t r = static_cast<uint32_t>(x) + 1;
                      return NextRandom(r) ^ static_cast<uint32_t>(x / 5000);
                  }}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST(PngEncodeRefusal, NoFrameGivesNoBytes)
{
    const uint32_t pixel = 0;
    EXPECT_TRUE(EncodePng(nullptr, 1, 1).empty());
    EXPECT_TRUE(EncodePng(&pixel, 0, 1).empty());
    EXPECT_TRUE(EncodePng(&pixel, 1, -1).empty());
    std::string error;
    EXPECT_FALSE(WritePngFile("never.png", nullptr, 4, 4, error));
    EXPECT_EQ(error, "there is no frame");
}

}  // namespace
