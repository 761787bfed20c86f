/*
 * Compares the pixels that the line routines, the drawing context and the field drawing set with
 * pixel sets worked out separately in plain floating point. Most tests build the expected set with
 * IdealLine, Plus or Border, let the code under test paint into a GuardedView or a PixelBitmap,
 * and pass both to PixelsAre, which looks at the pixels inside the view only. The guards around a
 * GuardedView show writes that leave the view. The field tests share the global SpinParams, which
 * their fixture resets before and after each test. In a frame the order counts: bitmap made and
 * selected, field cleared, cells drawn on top.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "field/spin_params.h"
#include "field/spinner_grid.h"
#include "render/canvas_renderer.h"
#include "render/line_raster.h"
#include "render/pixel_surface.h"
#include "render/wide_division.h"
#include "test_support.h"

namespace {

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

// Infinity and not-a-number serve as cell velocities, so that tips no int can hold reach the
// conversion to pixels.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Fills the memory around a GuardedView. A stray write is noticed only when it stores another
// value, so no test may draw in this colour.
constexpr uint32_t kGuard = 0xDEADBEEFu;
// Marks pixels that nobody has painted. The rectangle tests fill the bitmap with it rather than
// with white, since a white interior could not be told from an untouched pixel otherwise.
constexpr uint32_t kBackground = 0x00123456u;

// The end point (x1, y1) is not part of the line: {3, 4, 6, 4} stands for the pixels at x = 3, 4
// and 5. Expected lines that must reach column 63 of a 64-wide view therefore end at 64.
struct Line {
    int x0, y0, x1, y1;
};

// The ideal line rounded to the nearest pixel along its minor axis, halves towards the end
// point; start pixel in, end pixel out. Computed in floating point, independently of the
// integer error term of the line routine. Only for small coordinates.
PixelSet IdealLine(const Line& l)
{
    PixelSet out;
    const int dx = l.x1 - l.x0;
    const int dy = l.y1 - l.y0;
    // One pixel per step along the longer axis. A zero-length line gives steps = 0, so the loop
    // does not run, the set stays empty and the division by steps is not reached.
    const int steps = std::max(std::abs(dx), std::abs(dy));
    for (int i = 0; i < steps; ++i) {
        // i * |delta| is exact and so is a quotient that ends in .5, so halves stay halves.
        const auto Round = [i, steps](int start, int delta) {
            // Rounding the absolute distance and putting the sign back afterwards sends halves
            // away from the start in both directions. For {0, 0, 4, 1}, i = 2 gives 2 * 1 / 4 +
            // 0.5 = 1, so the pixel is (2, 1). For the reverse {4, 1, 0, 0} the same offset 1 is
            // subtracted and gives (2, 0). The two directions thus differ at that column.
            const double offset = std::floor(double(i) * std::abs(delta) / steps + 0.5);
            return start + (delta < 0 ? -1 : 1) * int(offset);
        };
        out.insert({Round(l.x0, dx), Round(l.y0, dy)});
    }
    return out;
}

// The shape the tests expect of a Dot. It may reach over the edge of the canvas, as Plus(0, 0)
// does with (-1, 0) and (0, -1); PixelsAre does not look those pixels up.
PixelSet Plus(int x, int y)
{
    return {{x - 1, y}, {x, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
}

// What Rectangle(0, 0, w, h) leaves black: right and bottom are exclusive, so the last column is w
// - 1 and the last row h - 1. The corners are inserted twice, which a set absorbs.
PixelSet Border(int w, int h)
{
    PixelSet out;
    for (int x = 0; x < w; ++x) {
        out.insert({x, 0});
        out.insert({x, h - 1});
    }
    for (int y = 0; y < h; ++y) {
        out.insert({0, y});
        out.insert({w - 1, y});
    }
    return out;
}

std::string Describe(const std::vector<std::string>& wrong)
{
    std::ostringstream text;
    text << wrong.size() << " wrong pixel(s):";
    // Only the first 12 are listed, to keep the message of a badly wrong picture readable; the
    // count in front is the full one.
    for (size_t i = 0; i < wrong.size() && i < 12; ++i) {
        text << ' ' << wrong[i];
    }
    return text.str();
}

// Every pixel of the view is `ink` if it is in `expected`, otherwise `paper`.
::testing::AssertionResult PixelsAre(const PixelView& view, const PixelSet& expected,
                                     uint32_t ink, uint32_t paper)
{
    std::vector<std::string> wrong;
    for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x) {
            // The lookup starts from the view's own pixels, so members of `expected` outside the
            // view are ignored. That lets a test pass a whole ideal line and get the comparison
            // with its cropped part.
            const uint32_t want = expected.count({x, y}) ? ink : paper;
            // Rows lie `stride` values apart, which in a GuardedView and in a window of a larger
            // view is more than the width.
            const uint32_t got = view.pixels[y * view.stride + x];
            if (got != want) {
                std::ostringstream item;
                item << '(' << x << ',' << y << ")=" << std::hex << got;
                wrong.push_back(item.str());
            }
        }
    }
    if (wrong.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << Describe(wrong);
}

// A view of width x height pixels inside a buffer that surrounds it with `margin` guard pixels
// on every side; the view's rows are further apart than its width.
class GuardedView {
public:
    // With a 24 x 24 view and margin 3 the stride is 30 and the buffer holds 30 * 30 = 900 values;
    // the view begins at index 3 * 30 + 3 = 93. The whole buffer starts out as guard, and the Fill
    // in the body then turns the view white.
    GuardedView(int width, int height, int margin = 3)
        : m_stride(width + 2 * margin), m_margin(margin), m_width(width), m_height(height),
          m_memory(size_t(m_stride) * (height + 2 * margin), kGuard)
    {
        Fill(kWhite);
    }

    // The returned view points into m_memory, so it must not be used after this object is gone.
    PixelView View()
    {
        return PixelView{m_memory.data() + m_margin * m_stride + m_margin, m_width, m_height,
                         m_stride};
    }

    // Writes the rows of the view and leaves the guards as they are. A test that refills between
    // lines therefore still finds a stray write of an earlier line in GuardsIntact.
    void Fill(uint32_t colour)
    {
        const PixelView view = View();
        for (int y = 0; y < m_height; ++y) {
            std::fill_n(view.pixels + y * view.stride, m_width, colour);
        }
    }

    // Goes over the whole buffer and skips the view itself. With margin 0 there are no guard
    // pixels and the answer is true whatever was drawn.
    bool GuardsIntact() const
    {
        for (int y = 0; y < m_height + 2 * m_margin; ++y) {
            for (int x = 0; x < m_stride; ++x) {
                const bool inside = x >= m_margin && x < m_margin + m_width && y >= m_margin &&
                                    y < m_margin + m_height;
                if (!inside && m_memory[size_t(y) * m_stride + x] != kGuard) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    int m_stride;
    int m_margin;
    int m_width;
    int m_height;
    std::vector<uint32_t> m_memory;
};

// ---------------------------------------------------------------------------------------
// Converting coordinates to pixels

TEST(TruncToPixel, TruncatesTowardZeroAndSaturates)
{
    // The pairs around the ends of the int range mark where truncation stops being enough:
    // 2147483647.9 still truncates to INT_MAX, while 2147483648.0 has to saturate. Below,
    // -2147483648.9 truncates to INT_MIN and -2147483649.0 has to saturate. Not-a-number of either
    // sign becomes 0.
    const struct {
        double value;
        int expected;
    } cases[] = {
        {12.99, 12},
        {-0.9, 0},
        {-19.99, -19},
        {24.999999, 24},
        {2147483647.0, INT_MAX},
        {2147483647.9, INT_MAX},
        {2147483648.0, INT_MAX},
        {1e30, INT_MAX},
        {std::numeric_limits<double>::infinity(), INT_MAX},
        {-2147483648.0, INT_MIN},
        {-2147483648.9, INT_MIN},
        {-2147483649.0, INT_MIN},
        {-1e300, INT_MIN},
        {-std::numeric_limits<double>::infinity(), INT_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {-std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TruncToPixel(c.value), c.expected) << c.value;
    }
}

// ---------------------------------------------------------------------------------------
// The line routine

TEST(DrawLine, SetsMaxExtentPixelsFromStartUpToEnd)
{
    // The table covers both directions of each axis and of both diagonals, then slopes that need
    // rounding. In {3, 0, 2, 6} the exact half falls on row 3, where 3 / 6 + 0.5 = 1, so rows 0 to
    // 2 lie at x = 3 and rows 3 to 5 at x = 2.
    const struct {
        const char* name;
        Line line;
    } cases[] = {
        {"right", {3, 4, 20, 4}},
        {"left", {20, 4, 3, 4}},
        {"short right", {3, 4, 6, 4}},
        {"short left", {6, 4, 3, 4}},
        {"down", {5, 2, 5, 21}},
        {"up", {5, 21, 5, 2}},
        {"single step", {7, 7, 8, 7}},
        {"diagonal down right", {1, 1, 12, 12}},
        {"diagonal up left", {12, 12, 1, 1}},
        {"diagonal down left", {14, 2, 2, 14}},
        {"diagonal up right", {2, 14, 14, 2}},
        {"shallow", {0, 10, 23, 3}},
        {"steep", {9, 0, 2, 23}},
        {"halves towards end x-major", {0, 0, 4, 1}},
        {"halves towards end reversed", {4, 1, 0, 0}},
        {"halves towards end y-major", {3, 0, 2, 6}},
        {"knight move", {10, 10, 12, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference is checked before it is used: as many pixels as the longer extent, the
        // start in and the end out. If that failed, the comparisons below would say nothing about
        // DrawLine, hence the ASSERT on the size.
        const PixelSet ideal = IdealLine(c.line);
        const size_t extent = std::max(std::abs(c.line.x1 - c.line.x0),
                                       std::abs(c.line.y1 - c.line.y0));
        ASSERT_EQ(ideal.size(), extent);
        EXPECT_TRUE(ideal.count({c.line.x0, c.line.y0}));
        EXPECT_FALSE(ideal.count({c.line.x1, c.line.y1}));

        GuardedView target(24, 24);
        DrawLine(target.View(), c.line.x0, c.line.y0, c.line.x1, c.line.y1, kBlack);
        EXPECT_TRUE(PixelsAre(target.View(), ideal, kBlack, kWhite));
        EXPECT_TRUE(target.GuardsIntact());

        // The drawing context takes its own way to the same pixels.
        PixelBitmap bitmap;
        ASSERT_TRUE(bitmap.Create(24, 24));
        // The fill treats the 24 rows as one run of 576 pixels. White is the paper colour that
        // PixelsAre expects wherever the line does not pass.
        std::fill_n(bitmap.Pixels(), 24 * 24, kWhite);
        MemoryDC dc;
        dc.Create();
        dc.SelectBitmap(&bitmap);
        dc.MoveTo(c.line.x0, c.line.y0);
        dc.LineTo(c.line.x1, c.line.y1);
        EXPECT_TRUE(PixelsAre(bitmap.View(), ideal, kBlack, kWhite));
    }
}

// The pair INT_MIN, INT_MAX makes sure that a line without length is also recognised far outside
// the view, where any arithmetic on the coordinates is close to overflowing.
TEST(DrawLine, ZeroLengthSetsNothing)
{
    for (const Pixel& p : {Pixel{0, 0}, Pixel{5, 5}, Pixel{-1, 3}, Pixel{INT_MIN, INT_MAX}}) {
        GuardedView target(8, 8);
        DrawLine(target.View(), p.first, p.second, p.first, p.second, kBlack);
        EXPECT_TRUE(PixelsAre(target.View(), {}, kBlack, kWhite));
        EXPECT_TRUE(target.GuardsIntact());
    }
}

// Lines with ends anywhere around a small view: what lands inside is the ideal line cropped,
// and nothing lands outside.
TEST(DrawLine, ClippedLineIsIdealLineCropped)
{
    // The fixed seed repeats the same lines from run to run, so a failure can be reproduced. The
    // mapping of a distribution is left to the standard library, so another library may draw other
    // lines.
    std::mt19937 random(12345);
    // The view spans 64 x 48, so ends fall up to about 100 pixels beside it and 80 above or below.
    // That gives lines inside, lines that cross one or two edges and lines that miss the view.
    std::uniform_int_distribution<int> x(-100, 164);
    std::uniform_int_distribution<int> y(-80, 128);
    GuardedView target(64, 48);
    for (int i = 0; i < 4000; ++i) {
        // Braces evaluate their elements from left to right, so the four draws have a fixed order;
        // as function arguments they would not.
        const Line line{x(random), y(random), x(random), y(random)};
        // One target serves all 4000 lines, so the previous line has to be wiped first.
        target.Fill(kWhite);
        DrawLine(target.View(), line.x0, line.y0, line.x1, line.y1, kBlack);
        ASSERT_TRUE(PixelsAre(target.View(), IdealLine(line), kBlack, kWhite))
            << line.x0 << ',' << line.y0 << " -> " << line.x1 << ',' << line.y1;
        ASSERT_TRUE(target.GuardsIntact());
    }
}

// A small view that is a window of a large one sees the same pixels of any line, whatever the
// two clip rectangles cut off; this holds for coordinates anywhere in the int range.
TEST(DrawLine, ClippingDoesNotDependOnTheWindow)
{
    constexpr int kLargeWidth = 256;
    constexpr int kLargeHeight = 192;
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<int> near(-300, 550);
    std::uniform_int_distribution<int> far(-3000000, 3000000);
    // Large enough that the shift into the small window cannot overflow.
    std::uniform_int_distribution<int> huge(INT_MIN + kLargeWidth, INT_MAX);
    // Half of the coordinates fall near the large view, a quarter within three million and a
    // quarter nearly anywhere in the int range. The lowest huge value is INT_MIN + 256 and the
    // window offset is at most 256 - 1 = 255, so the subtraction below reaches INT_MIN + 1 at the
    // lowest.
    const auto Coordinate = [&]() {
        switch (pick(random)) {
        case 0:
        case 1: return near(random);
        case 2: return far(random);
        default: return huge(random);
        }
    };
    // Margin 0, as this view is the reference here; the guards that matter are those of the small
    // view.
    GuardedView large(kLargeWidth, kLargeHeight, 0);
    for (int i = 0; i < 20000; ++i) {
        const Line line{Coordinate(), Coordinate(), Coordinate(), Coordinate()};
        const int width = std::uniform_int_distribution<int>(1, 40)(random);
        const int height = std::uniform_int_distribution<int>(1, 40)(random);
        const int ox = std::uniform_int_distribution<int>(0, kLargeWidth - width)(random);
        const int oy = std::uniform_int_distribution<int>(0, kLargeHeight - height)(random);

        const PixelView whole = large.View();
        DrawLine(whole, line.x0, line.y0, line.x1, line.y1, kBlack);
        GuardedView small(width, height);
        // The same line in the small view's own coordinates. The two calls clip at different
        // places, so an error term that was not carried along exactly when clipping would show as
        // a shifted pixel.
        DrawLine(small.View(), line.x0 - ox, line.y0 - oy, line.x1 - ox, line.y1 - oy, kBlack);

        // The cut-out shares the large view's memory and needs its stride; with `width` as stride
        // the rows would run into one another.
        const PixelView window{whole.pixels + oy * whole.stride + ox, width, height,
                               whole.stride};
        PixelSet cropped;
        for (int yy = 0; yy < height; ++yy) {
            for (int xx = 0; xx < width; ++xx) {
                if (window.pixels[yy * window.stride + xx] == kBlack) {
                    cropped.insert({xx, yy});
                }
            }
        }
        ASSERT_TRUE(PixelsAre(small.View(), cropped, kBlack, kWhite))
            << line.x0 << ',' << line.y0 << " -> " << line.x1 << ',' << line.y1 << " window "
            << ox << ',' << oy << ' ' << width << 'x' << height;
        ASSERT_TRUE(small.GuardsIntact());
        // Drawing the line again in white undoes it, since equal arguments set equal pixels. This
        // costs one line instead of refilling 256 * 192 = 49152 pixels in each of the 20000
        // rounds.
        DrawLine(whole, line.x0, line.y0, line.x1, line.y1, kWhite);
    }
}

struct ExtremeCase {
    const char* name;
    Line line;
    std::vector<Line> visible;  // the same pixels inside a 64 x 64 view, as short lines
};

const std::vector<ExtremeCase>& ExtremeCases()
{
    // Built once and shared by both tests below. "minmax" climbs from 5 to 7 over the whole int
    // range and is half way up at x = 0, hence row 6 across the view. "passes beside" keeps x + y
    // at -1, so no pixel has both coordinates at 0 or above. The reversed diagonal ends at (-1,
    // -1) so that (0, 0) is still included.
    static const std::vector<ExtremeCase> cases = {
        {"minmax", {INT_MIN, 5, INT_MAX, 7}, {{0, 6, 64, 6}}},
        {"maxmin", {INT_MAX, 7, INT_MIN, 5}, {{0, 6, 64, 6}}},
        {"minmax steep", {5, INT_MIN, 7, INT_MAX}, {{6, 0, 6, 64}}},
        {"full diagonal", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {{0, 0, 64, 64}}},
        {"full diagonal back", {INT_MAX, INT_MAX, INT_MIN, INT_MIN}, {{63, 63, -1, -1}}},
        {"passes beside", {INT_MIN, INT_MAX, INT_MAX, INT_MIN}, {}},
        {"far left", {INT_MIN, INT_MIN, INT_MIN + 5, INT_MAX}, {}},
        {"from inside to max", {10, 20, INT_MAX, 20}, {{10, 20, 64, 20}}},
        {"from min into view", {INT_MIN, 30, 12, 30}, {{0, 30, 12, 30}}},
        {"ends at max corner", {3, 3, INT_MAX, INT_MAX}, {{3, 3, 64, 64}}},
    };
    return cases;
}

TEST(DrawLine, ExtremeCoordinatesSetOnlyTheirVisiblePixels)
{
    for (const auto& c : ExtremeCases()) {
        SCOPED_TRACE(c.name);
        GuardedView target(64, 64);
        DrawLine(target.View(), c.line.x0, c.line.y0, c.line.x1, c.line.y1, kBlack);
        PixelSet expected;
        // The expected pixels are the union of the short parts. A case without parts expects a
        // view that stayed white.
        for (const Line& part : c.visible) {
            const PixelSet pixels = IdealLine(part);
            expected.insert(pixels.begin(), pixels.end());
        }
        EXPECT_TRUE(PixelsAre(target.View(), expected, kBlack, kWhite));
        EXPECT_TRUE(target.GuardsIntact());
    }
}

// A routine that stepped through the invisible part of these lines would take seconds for
// each of them; clipped up front the whole loop takes well under a millisecond.
TEST(DrawLine, ExtremeCoordinatesCostOnlyTheirVisiblePixels)
{
    GuardedView target(64, 64);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
        for (const auto& c : ExtremeCases()) {
            DrawLine(target.View(), c.line.x0, c.line.y0, c.line.x1, c.line.y1, kBlack);
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Ten cases a thousand times are 10000 lines. The limit is generous so that a busy machine
    // does not fail the test.
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

// ---------------------------------------------------------------------------------------
// The drawing context and the bitmap

// Every line of the short-line table against the general routine, from a start with room on
// all sides; lines too long for the table are refused and leave the pixels alone.
TEST(DrawLine, ShortLineTableMatchesTheGeneralRoutine)
{
    // The start has five pixels of room on each side, and the loops go one past kShortLine. If
    // kShortLine grows, the square has to grow with it, or the longest lines would leave the
    // arrays.
    constexpr int kSide = 11;
    constexpr int kCentre = 5;
    // The stride is given once, here, because Draw receives only a pointer to the start pixel and
    // has no other way to know how far apart the rows are.
    const ShortLineOffsets offsets(kSide);
    for (int dy = -kShortLine - 1; dy <= kShortLine + 1; ++dy) {
        for (int dx = -kShortLine - 1; dx <= kShortLine + 1; ++dx) {
            SCOPED_TRACE("dx " + std::to_string(dx) + ", dy " + std::to_string(dy));
            uint32_t general[kSide * kSide];
            uint32_t table[kSide * kSide];
            std::fill_n(general, kSide * kSide, kWhite);
            std::fill_n(table, kSide * kSide, kWhite);
            const PixelView view{general, kSide, kSide, kSide};
            DrawInsideLine(view, kCentre, kCentre, kCentre + dx, kCentre + dy, kBlack);
            // The pointer goes to the start pixel (5, 5), at index 5 * 11 + 5 = 60. Steps up or
            // left lead to lower addresses, which are inside the array because the start is in the
            // middle.
            const bool drawn = offsets.Draw(table + kCentre * kSide + kCentre, dx, dy, kBlack);
            const bool fits = std::abs(dx) <= kShortLine && std::abs(dy) <= kShortLine;
            EXPECT_EQ(drawn, fits);
            if (fits) {
                // The whole square is compared, so a pixel set beside the line counts as a
                // difference too.
                EXPECT_TRUE(std::equal(general, general + kSide * kSide, table));
            } else {
                EXPECT_TRUE(std::all_of(table, table + kSide * kSide,
                                        [](uint32_t p) { return p == kWhite; }));
            }
        }
    }
}

#if defined(__SIZEOF_INT128__)
// The clipper's division in two 64-bit halves, which targets without a 128-bit integer take,
// against the wide integer, over the operands a line gives: differences of up to 33 bits, doubled
// error terms of up to 35, and the largest of them.
TEST(WideDivision, HalvesGiveTheWideIntegersQuotientAndRemainder)
{
    constexpr uint64_t kMost = (uint64_t{1} << 35) - 1;
    std::vector<std::array<uint64_t, 3>> operands = {
        {1, 1, 1}, {kMost, kMost, kMost}, {kMost, kMost, 2}, {kMost >> 1, kMost, kMost},
        {1, kMost, 3}, {0, kMost, 7}, {kMost, 0, kMost}};
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        // Choosing the number of bits first spreads b over all magnitudes. Drawn evenly from 35
        // bits, half of the values would have the top bit set and small ones would hardly occur.
        const int bits = 1 + static_cast<int>(random() % 35);
        const uint64_t mask = (uint64_t{1} << bits) - 1;
        // Adding 1 keeps the divisor from being zero; it runs from 1 to 2^35.
        operands.push_back({random() & kMost, random() & mask, 1 + (random() & kMost)});
    }
    for (const auto& [a, b, d] : operands) {
        // The addend is taken at both ends of its range below d and in the middle; d - 1 is the
        // one most likely to carry into the next quotient.
        for (const uint64_t c : {uint64_t{0}, d - 1, d / 2}) {
            __extension__ typedef unsigned __int128 Wide;
            const Wide sum = Wide{a} * b + c;
            // Quotients that do not fit 64 bits are left out. The operands {kMost, kMost, 2} give
            // about 2^69 and are skipped, while {kMost, kMost, kMost} gives kMost and is checked.
            if (sum / d > UINT64_MAX) {
                continue;  // beyond what a line asks for
            }
            const Division halves = MultiplyAddDivideInHalves(a, b, c, d);
            const Division wide = MultiplyAddDivide(a, b, c, d);
            ASSERT_EQ(halves.quotient, static_cast<uint64_t>(sum / d)) << a << " " << b << " " << d;
            ASSERT_EQ(halves.remainder, static_cast<uint64_t>(sum % d)) << a << " " << b << " " << d;
            ASSERT_EQ(wide.quotient, halves.quotient);
            ASSERT_EQ(wide.remainder, halves.remainder);
        }
    }
}
#endif

// The last size has two modest sides, but their product is 2^29 pixels, so the area has to be
// limited as well as each side.
TEST(PixelBitmap, RefusesSizesItCannotHold)
{
    const struct {
        int width, height;
    } cases[] = {{0, 10}, {10, 0}, {-1, 10}, {10, -5}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX},
                 {1 << 15, 1 << 14}};
    for (const auto& c : cases) {
        PixelBitmap bitmap;
        // Each case starts from a bitmap that works. A refused Create must also give up the old
        // one: afterwards it reports not created and both sides 0, instead of keeping 4 x 3.
        ASSERT_TRUE(bitmap.Create(4, 3));
        EXPECT_FALSE(bitmap.Create(c.width, c.height)) << c.width << 'x' << c.height;
        EXPECT_FALSE(bitmap.IsCreated());
        EXPECT_EQ(bitmap.Width(), 0);
        EXPECT_EQ(bitmap.Height(), 0);
        MemoryDC dc;
        dc.Create();
        dc.SelectBitmap(&bitmap);
        dc.Rectangle(0, 0, 4, 3);  // nothing to draw on, nothing happens
        dc.MoveTo(0, 0);
        dc.LineTo(3, 2);
    }
}

TEST(MemoryDC, RectangleFillsWhiteInsideBlackBorderClipped)
{
    constexpr int kW = 8;
    constexpr int kH = 6;
    // The order of the corners matters: "inverted" has right below left and paints nothing. A
    // rectangle one column wide is all border, and the one over the whole int range shows only its
    // white inside, as its edges lie outside the bitmap.
    const struct {
        const char* name;
        int left, top, right, bottom;
    } cases[] = {
        {"whole bitmap", 0, 0, kW, kH},
        {"inset", 2, 1, 6, 5},
        {"over top left", -3, -2, 4, 3},
        {"over bottom right", 5, 4, 20, 20},
        {"one column", 3, 0, 4, kH},
        {"one pixel", 2, 2, 3, 3},
        {"empty", 4, 4, 4, 6},
        {"inverted", 6, 1, 2, 5},
        {"outside", 10, 10, 20, 20},
        {"whole int range", INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBitmap bitmap;
        ASSERT_TRUE(bitmap.Create(kW, kH));
        std::fill_n(bitmap.Pixels(), kW * kH, kBackground);
        MemoryDC dc;
        dc.Create();
        dc.SelectBitmap(&bitmap);
        dc.Rectangle(c.left, c.top, c.right, c.bottom);
        std::vector<std::string> wrong;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // Left and top belong to the rectangle, right and bottom do not. For "inset" that
                // means columns 2 to 5 and rows 1 to 4, with white left at columns 3 and 4 of rows
                // 2 and 3.
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                // An edge is a column or row of the unclipped rectangle. "over top left" therefore
                // shows black only at x = 3 and y = 2; the clipped sides get no border along the
                // bitmap's edge. The 64-bit type keeps right - 1 from overflowing.
                const bool edge = int64_t{x} == c.left || int64_t{x} == int64_t{c.right} - 1 ||
                                  int64_t{y} == c.top || int64_t{y} == int64_t{c.bottom} - 1;
                const uint32_t want = !inside ? kBackground : edge ? kBlack : kWhite;
                if (bitmap.At(x, y) != want) {
                    wrong.push_back("(" + std::to_string(x) + "," + std::to_string(y) + ")");
                }
            }
        }
        EXPECT_TRUE(wrong.empty()) << Describe(wrong);
    }
}

// Each line leaves out its end, and the next one starts there: (5, 1) comes from the second line,
// while (5, 4) and (7, 6) stay white because nothing continues from them. MoveTo alone sets no
// pixel.
TEST(MemoryDC, LineToContinuesFromTheLastEnd)
{
    PixelBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(8, 8));
    std::fill_n(bitmap.Pixels(), 64, kWhite);
    MemoryDC dc;
    dc.Create();
    dc.SelectBitmap(&bitmap);
    dc.MoveTo(1, 1);
    dc.LineTo(5, 1);
    dc.LineTo(5, 4);
    dc.MoveTo(7, 7);
    dc.LineTo(7, 6);
    EXPECT_TRUE(PixelsAre(bitmap.View(),
                          {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {5, 2}, {5, 3}, {7, 7}},
                          kBlack, kWhite));
}

TEST(MemoryDC, DrawsNothingWithoutContextOrBitmap)
{
    PixelBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(6, 4));
    std::fill_n(bitmap.Pixels(), 24, kBackground);

    // Selecting a bitmap does not replace Create: without it the context draws nothing, even
    // though the bitmap itself is fine.
    MemoryDC unmade;
    unmade.SelectBitmap(&bitmap);
    unmade.Rectangle(0, 0, 6, 4);
    unmade.MoveTo(0, 0);
    unmade.LineTo(5, 3);
    EXPECT_FALSE(unmade.IsCreated());
    EXPECT_TRUE(PixelsAre(bitmap.View(), {}, kBlack, kBackground));

    MemoryDC empty;
    empty.Create();
    empty.Rectangle(0, 0, 6, 4);
    empty.LineTo(5, 3);
    EXPECT_TRUE(PixelsAre(bitmap.View(), {}, kBlack, kBackground));
}

// ---------------------------------------------------------------------------------------
// Drawing the field

struct Flags {
    bool dot, dash, tail, cross;
};
constexpr Flags kDash{false, true, false, false};
constexpr Flags kTail{false, false, true, false};
constexpr Flags kStroke{false, true, true, false};
constexpr Flags kDot{true, false, false, false};
constexpr Flags kCross{false, false, false, true};
constexpr Flags kAll{true, true, true, true};
constexpr Flags kNone{false, false, false, false};

// DrawCells gets its flags from the global SpinParams here, so a flag left behind by one test
// would change the pictures of the next. Both hooks put back the default block.
class DrawCellsTest : public ::testing::Test {
protected:
    void SetUp() override { SpinParams = SpinParamBlock{}; }
    void TearDown() override { SpinParams = SpinParamBlock{}; }

    // A grid whose every cell stands still except cell 0.
    void MakeGrid(int across, int down, float vx, float vy)
    {
        m_grid.Resize(across, down);
        // Writes the velocity of each cell, so nothing that Resize may have put there remains.
        // With one moving cell the expected picture holds a single set of strokes.
        for (int64_t k = 0; k < m_grid.CellCount(); ++k) {
            m_grid.cells[k].velX = k == 0 ? vx : 0.0f;
            m_grid.cells[k].velY = k == 0 ? vy : 0.0f;
        }
    }

    void SetFlags(const Flags& flags)
    {
        SpinParams.DrawDot = flags.dot;
        SpinParams.DrawDash = flags.dash;
        SpinParams.DrawTail = flags.tail;
        SpinParams.DrawCross = flags.cross;
    }

    // One frame as the main window draws it: clear, then the cells.
    void Frame(int width, int height)
    {
        // The buffer is made again only for the first frame or a new size. FrameAllocatesNothing
        // relies on this: further frames of one size must not reach Create.
        if (!m_dc.IsCreated() || m_bitmap.Width() != width || m_bitmap.Height() != height) {
            m_dc.Create();
            ASSERT_TRUE(m_bitmap.Create(width, height));
        }
        m_dc.SelectBitmap(&m_bitmap);
        // The rectangle over the whole canvas both wipes the last frame to white and draws the
        // black border, so it has to come before the cells.
        m_dc.Rectangle(0, 0, width, height);
        DrawCells(m_dc, m_grid, SpinParams, width, height);
    }

    SpinnerGrid m_grid;
    PixelBitmap m_bitmap;
    MemoryDC m_dc;
};

// Expected lines and single pixels are given in canvas coordinates and added to the border. The
// lines follow the rule of IdealLine, so their end pixel is not included.
struct GlyphCase {
    const char* name;
    int width, height, across, down;
    float vx, vy;
    Flags flags;
    std::vector<Line> lines;
    std::vector<Pixel> pixels;
};

// The Dots of the three standing cells of a 2 x 2 grid on a 200 x 100 canvas.
std::vector<Pixel> StandingDots()
{
    // Cells here are 100 x 50 pixels, so cell 1 has its centre at (150, 75) and cells 2 and 3 lie
    // above at y = 25. A standing cell still shows its Dot, but its strokes have no length and set
    // nothing.
    std::vector<Pixel> out;
    for (const Pixel& centre : {Pixel{150, 75}, Pixel{50, 25}, Pixel{150, 25}}) {
        const PixelSet plus = Plus(centre.first, centre.second);
        out.insert(out.end(), plus.begin(), plus.end());
    }
    return out;
}

std::vector<Pixel> With(std::vector<Pixel> a, const PixelSet& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(DrawCellsTest, GlyphsComeOutPixelForPixel)
{
    // A tip is the centre plus velocity times cell size, with y upwards. For (0.5, 0.25) the dash
    // ends at 50 + 50 = 100 and 75 - 12.5 = 62.5, cut to 62; the tail ends at 0 and 87.5, cut to
    // 87. The cross stands at right angles in cell units and runs from (75, 100) to (25, 50), so
    // its first pixel falls below the canvas.
    const GlyphCase cases[] = {
        // Bottom-left cell of a 2 x 2 grid on 200 x 100: centre pixel (50, 75).
        {"dash", 200, 100, 2, 2, 0.5f, 0.25f, kDash, {{50, 75, 100, 62}}, {}},
        {"tail", 200, 100, 2, 2, 0.5f, 0.25f, kTail, {{50, 75, 0, 87}}, {}},
        {"dash and tail one stroke", 200, 100, 2, 2, 0.5f, 0.25f, kStroke, {{0, 87, 100, 62}}, {}},
        {"dot on the dash tip", 200, 100, 2, 2, 0.5f, 0.25f, kDot, {},
         With(StandingDots(), Plus(100, 62))},
        {"cross with its first pixel clipped", 200, 100, 2, 2, 0.5f, 0.25f, kCross,
         {{75, 100, 25, 50}}, {}},
        {"all four", 200, 100, 2, 2, 0.5f, 0.25f, kAll, {{0, 87, 100, 62}, {75, 100, 25, 50}},
         With(StandingDots(), Plus(100, 62))},
        // 0.7f lies just below 0.7: the rounded dash tip truncates to 120, the unrounded to 119.
        {"dash tip rounded to float", 200, 100, 2, 2, 0.7f, 0.0f, kDash, {{50, 75, 120, 75}}, {}},
        {"dot on the unrounded tip", 200, 100, 2, 2, 0.7f, 0.0f, kDot, {},
         With(StandingDots(), Plus(119, 75))},
        {"stroke from truncated tail tip", 200, 100, 2, 2, 0.7f, 0.0f, kStroke,
         {{-19, 75, 119, 75}}, {}},
        {"tail truncated toward zero", 200, 100, 2, 2, 0.7f, 0.0f, kTail, {{50, 75, -19, 75}}, {}},
        {"tail tip rounded to float", 200, 100, 2, 2, -0.7f, 0.0f, kTail, {{50, 75, 120, 75}}, {}},
        {"stroke from rounded tail tip", 200, 100, 2, 2, -0.7f, 0.0f, kStroke,
         {{120, 75, -19, 75}}, {}},
        {"cross from corner rounded in y", 200, 100, 2, 2, 0.7f, 0.0f, kCross,
         {{50, 110, 50, 40}}, {}},
        {"cross from corner rounded in x", 200, 100, 2, 2, 0.0f, 0.7f, kCross,
         {{120, 75, -19, 75}}, {}},
        // sx = 33.333332f, so 0.75 * sx truncates to 24.
        {"thirds truncate", 100, 57, 3, 1, 0.25f, 0.5f, kDash, {{16, 28, 24, 0}}, {}},
        {"all flags off", 200, 100, 2, 2, 0.5f, 0.25f, kNone, {}, {}},
        {"standing still", 200, 100, 2, 2, 0.0f, 0.0f, kAll, {},
         With(StandingDots(), Plus(50, 75))},
        // Vectors beyond the int range: the ends saturate and the lines are clipped.
        {"infinite dash", 200, 100, 2, 2, kInf, 0.0f, kDash, {{50, 75, 200, 75}}, {}},
        {"huge dash", 200, 100, 2, 2, 1e30f, 0.0f, kDash, {{50, 75, 200, 75}}, {}},
        {"huge diagonal dash", 200, 100, 2, 2, 1e30f, 1e30f, kDash, {{50, 75, 126, -1}}, {}},
        {"stroke from infinity to not-a-number", 200, 100, 2, 2, -kInf, 0.0f, kStroke,
         {{199, 75, 0, 75}}, {}},
        {"not-a-number dash", 200, 100, 2, 2, kNaN, kNaN, kDash, {{50, 75, 0, 0}}, {}},
        {"not-a-number dot", 200, 100, 2, 2, kNaN, kNaN, kDot, {},
         With(StandingDots(), Plus(0, 0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeGrid(c.across, c.down, c.vx, c.vy);
        SetFlags(c.flags);
        Frame(c.width, c.height);
        // Each frame has its border, and glyph pixels that fall on it are black as well, so a
        // union of the sets describes the picture.
        PixelSet expected = Border(c.width, c.height);
        for (const Line& line : c.lines) {
            const PixelSet pixels = IdealLine(line);
            expected.insert(pixels.begin(), pixels.end());
        }
        expected.insert(c.pixels.begin(), c.pixels.end());
        EXPECT_TRUE(PixelsAre(m_bitmap.View(), expected, kBlack, kWhite));
    }
}

// Row 0 lies along the bottom and cells go by storage position: a Dash pointing right in the
// top-right cell of a 3 x 2 grid starts at that cell's centre.
TEST_F(DrawCellsTest, StorageOrderMapsRowZeroToTheBottom)
{
    m_grid.Resize(3, 2);
    for (int64_t k = 0; k < m_grid.CellCount(); ++k) {
        // Cell 5 is 1 * 3 + 2, thus row 1 and column 2. Its centre is x = 2.5 * 20 = 50 and y = 40
        // - 1.5 * 20 = 10, and the dash is 0.25 * 20 = 5 pixels long.
        m_grid.cells[k].velX = k == 5 ? 0.25f : 0.0f;
        m_grid.cells[k].velY = 0.0f;
    }
    SetFlags(kDash);
    Frame(60, 40);  // cells 20 x 20; cell 5 is row 1, column 2: centre (50, 10)
    PixelSet expected = Border(60, 40);
    const PixelSet dash = IdealLine({50, 10, 55, 10});
    expected.insert(dash.begin(), dash.end());
    EXPECT_TRUE(PixelsAre(m_bitmap.View(), expected, kBlack, kWhite));
}

TEST_F(DrawCellsTest, FrameAllocatesNothing)
{
    const float values[] = {0.7f, -0.3f, 0.0f, 1e30f, -kInf, kNaN, 250.0f};
    m_grid.Resize(37, 23);
    for (int64_t k = 0; k < m_grid.CellCount(); ++k) {
        // The two indexes run through all 49 pairs of the seven values every 49 cells, and the
        // grid has 37 * 23 = 851 cells, so ordinary, huge and not-a-number parts meet in each
        // combination.
        m_grid.cells[k].velX = values[k % 7];
        m_grid.cells[k].velY = values[(k / 7) % 7];
    }
    SetFlags(kAll);
    const long start = AllocationCount();
    Frame(300, 200);  // makes the buffer
    // Without this check a counter that counts nothing would let the comparison at the end pass.
    ASSERT_GT(AllocationCount(), start) << "the counter sees the buffer being made";
    const long before = AllocationCount();
    for (int frame = 0; frame < 3; ++frame) {
        Frame(300, 200);
    }
    EXPECT_EQ(AllocationCount(), before);
}

TEST_F(DrawCellsTest, GridWithoutCellsDrawsOnlyTheClearedField)
{
    const struct {
        const char* name;
        int across, down;
    } cases[] = {{"empty", 0, 0}, {"no columns", 0, 5}, {"no rows", 4, 0},
                 {"negative across", -3, 2}, {"negative down", 2, -1}, {"both negative", -2, -2}};
    SetFlags(kAll);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_grid.Resize(c.across, c.down);
        Frame(30, 20);
        EXPECT_TRUE(PixelsAre(m_bitmap.View(), Border(30, 20), kBlack, kWhite));
    }
    // Counts that claim cells without storage draw nothing either.
    m_grid.Resize(0, 0);
    // The counts now say 3 x 2 while the storage is still empty. Drawing has to go by the cells
    // that are stored; trusting the counts would read past the end.
    m_grid.across = 3;
    m_grid.down = 2;
    Frame(30, 20);
    EXPECT_TRUE(PixelsAre(m_bitmap.View(), Border(30, 20), kBlack, kWhite));
}

}  // namespace
