// The banded drawing of dense fields against the plain cell-by-cell walk: every pixel and the
// context's last position must come out the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "field/spin_params.h"
#include "field/spinner_grid.h"
#include "render/canvas_renderer.h"
#include "render/pixel_surface.h"
#include "test_support.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

enum class Vectors { Fan, Long, Wild, RareWild, OnEdges, Short, Zero, HalfBack };

struct Scene {
    const char* name;
    int across, down, width, height;  // grid and canvas
    int bitmapWidth, bitmapHeight;    // the buffer drawn into, normally the canvas
    Vectors vectors;
};

void Fill(SpinnerGrid& grid, const Scene& scene)
{
    // Out of reach, off the canvas, on the int limits, and not numbers at all.
    const float wild[] = {0.7f, -0.3f, 0.0f, 3.5f, -12.0f, 1e30f, -kInf, kNaN, 250.0f, 1e9f};
    // Multiples of a quarter: with a whole number of pixels per cell many coordinates land
    // exactly on a pixel's edge, where an arithmetic slip of one unit in the last place moves
    // the truncated pixel.
    const float quarters[] = {0.0f, 0.25f, -0.5f, 0.75f, -1.0f, 1.5f, -2.25f, 2.5f, -0.75f};
    grid.Resize(scene.across, scene.down);
    for (int64_t k = 0; k < grid.CellCount(); ++k) {
        if (scene.vectors == Vectors::RareWild && k % 151 == 0) {
            // Few enough that most blocks of cells hold none of them.
            grid.cells[k].velX = wild[(k / 151) % 10];
            grid.cells[k].velY = wild[(k / 151 + 3) % 10];
        } else if (scene.vectors == Vectors::Fan || scene.vectors == Vectors::RareWild) {
            const double angle = 0.37 * static_cast<double>(k);
            grid.cells[k].velX = static_cast<float>(0.7 * std::cos(angle));
            grid.cells[k].velY = static_cast<float>(0.7 * std::sin(angle));
        } else if (scene.vectors == Vectors::Long) {
            // Rows of finite vectors up to 12 cells long, which reach far into the other band.
            const double angle = 0.37 * static_cast<double>(k);
            const double length = 12.0 * static_cast<double>((k * 7919) % 1000) / 1000.0;
            grid.cells[k].velX = static_cast<float>(length * std::cos(angle));
            grid.cells[k].velY = static_cast<float>(length * std::sin(angle));
        } else if (scene.vectors == Vectors::Zero || scene.vectors == Vectors::HalfBack) {
            const bool half = scene.vectors == Vectors::HalfBack;
            grid.cells[k].velX = half ? -0.5f : 0.0f;
            grid.cells[k].velY = half ? 0.5f : 0.0f;
        } else if (scene.vectors == Vectors::OnEdges) {
            grid.cells[k].velX = quarters[k % 9];
            grid.cells[k].velY = quarters[(k / 9 + 2 * k) % 9];
        } else if (scene.vectors == Vectors::Short) {
            // The first five quarters, none longer than a cell: at two pixels a cell every line
            // is at most four pixels long, and some have no length at all.
            grid.cells[k].velX = quarters[k % 5];
            grid.cells[k].velY = quarters[(k / 5 + 2 * k) % 5];
        } else {
            grid.cells[k].velX = wild[k % 10];
            grid.cells[k].velY = wild[(k / 10 + k) % 10];
        }
    }
}

// A frame drawn with one of the drawing routines on white, without the border the window
// draws, so that a pixel set on the edge by mistake shows; afterwards the pixels are kept and a
// second picture shows where the context was left: a line from there to the top left corner on
// a cleared buffer. A frame keeps its buffers for the next frame of its size, since a fresh
// pair at 1920 x 1080 costs more than drawing most scenes.
struct Frame {
    PixelBitmap pixels;
    PixelBitmap lastLine;
};

// Left in the buffer by an earlier frame, for the drawings that clear it first.
constexpr uint32_t kStale = 0x00C0FFEEu;

void KeepSize(PixelBitmap& bitmap, int width, int height)
{
    if (!bitmap.IsCreated() || bitmap.Width() != width || bitmap.Height() != height) {
        ASSERT_TRUE(bitmap.Create(width, height));
    }
}

// Every pixel of both pictures is written afresh, whatever the frame held before.
template <class Draw>
void MakeFrame(Frame& frame, const Scene& scene, Draw draw, uint32_t backdrop = kWhite)
{
    MemoryDC dc;
    dc.Create();
    KeepSize(frame.pixels, scene.bitmapWidth, scene.bitmapHeight);
    KeepSize(frame.lastLine, scene.bitmapWidth, scene.bitmapHeight);
    dc.SelectBitmap(&frame.pixels);
    std::fill_n(frame.pixels.Pixels(), int64_t{scene.bitmapWidth} * scene.bitmapHeight,
                backdrop);
    dc.MoveTo(-7, -9);
    draw(dc);
    dc.SelectBitmap(&frame.lastLine);
    dc.Rectangle(0, 0, scene.bitmapWidth, scene.bitmapHeight);
    dc.LineTo(0, 0);
}

bool Same(const PixelBitmap& a, const PixelBitmap& b)
{
    const size_t bytes = static_cast<size_t>(a.Width()) * a.Height() * sizeof(uint32_t);
    return std::memcmp(a.Pixels(), b.Pixels(), bytes) == 0;
}

int64_t BlackPixels(const PixelBitmap& a)
{
    int64_t count = 0;
    for (int64_t i = 0; i < int64_t{a.Width()} * a.Height(); ++i) {
        count += a.Pixels()[i] == kBlack;
    }
    return count;
}

const char* Name(PointMath math)
{
    switch (math) {
    case PointMath::Fastest:
        return "Fastest";
    case PointMath::Scalar:
        return "Scalar";
    case PointMath::Sse2:
        return "Sse2";
    case PointMath::Avx2:
        return "Avx2";
    case PointMath::Simd128:
        return "Simd128";
    }
    return "?";
}

// The glyphs a frame draws, one bit each.
constexpr int kDot = 1;
constexpr int kDash = 2;
constexpr int kTail = 4;
constexpr int kCross = 8;

SpinParamBlock Glyphs(int glyphs)
{
    SpinParamBlock params;
    params.DrawDot = (glyphs & kDot) != 0;
    params.DrawDash = (glyphs & kDash) != 0;
    params.DrawTail = (glyphs & kTail) != 0;
    params.DrawCross = (glyphs & kCross) != 0;
    return params;
}

// Every combination of the four glyphs.
const std::vector<int> kEveryGlyphSet = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// A few sets that between them take each branch of the stick (Dash and Tail, Dash alone, Tail
// alone), draw the Dot and the Cross, and leave the context after each kind of glyph.
const std::vector<int> kSomeGlyphSets = {kDash | kTail, kDot | kDash, kTail | kCross,
                                         kDot | kDash | kTail | kCross};

// Each kind of coordinate arithmetic the banded walk can run, as far as this build and CPU
// have it. Every machine has Scalar.
std::vector<PointMath> MathsHere()
{
    EXPECT_TRUE(CanUsePointMath(PointMath::Scalar));
    std::vector<PointMath> maths;
    for (const PointMath math : {PointMath::Scalar, PointMath::Sse2, PointMath::Avx2,
                                      PointMath::Simd128}) {
        if (CanUsePointMath(math)) {
            maths.push_back(math);
        } else {
            std::cout << "Not compared: this build or CPU has no " << Name(math)
                      << " arithmetic\n";
        }
    }
    return maths;
}

// The scene with each set of glyphs, drawn by the plain walk once on white and once on the
// field over what the last frame left, then by the banded walk with each arithmetic, in one
// band and in several, on both backdrops: every banded frame must be the plain one.
void ExpectSameAsPlain(const Scene& scene, const std::vector<int>& glyphSets,
                       const std::vector<PointMath>& maths)
{
    SpinnerGrid grid;
    Fill(grid, scene);
    Frame plain;
    Frame plainOnField;
    Frame banded;
    for (const int glyphs : glyphSets) {
        SCOPED_TRACE(std::string(scene.name) + ", glyphs " + std::to_string(glyphs));
        const SpinParamBlock params = Glyphs(glyphs);
        MakeFrame(plain, scene, [&](MemoryDC& dc) {
            DrawCellsPlain(dc, grid, params, scene.width, scene.height);
        });
        MakeFrame(plainOnField, scene, [&](MemoryDC& dc) {
            dc.Rectangle(0, 0, scene.width, scene.height);
            DrawCellsPlain(dc, grid, params, scene.width, scene.height);
        }, kStale);
        for (const PointMath math : maths) {
            for (const int bands : {1, 2, 5, kMaxBands}) {
                // Many bands are tried with a few sets of glyphs: what the count changes is
                // which rows each band draws, not how a glyph is drawn.
                if (bands > 2 && std::find(kSomeGlyphSets.begin(), kSomeGlyphSets.end(),
                                           glyphs) == kSomeGlyphSets.end()) {
                    continue;
                }
                for (const Backdrop backdrop : {Backdrop::Kept, Backdrop::Field}) {
                    // On the field each band fills its own rows.
                    const bool onField = backdrop == Backdrop::Field;
                    MakeFrame(banded, scene, [&](MemoryDC& dc) {
                        DrawCellsBanded(dc, grid, params, scene.width, scene.height, bands, math,
                                        backdrop);
                    }, onField ? kStale : kWhite);
                    const Frame& expected = onField ? plainOnField : plain;
                    const std::string how = std::string(Name(math)) + ", " +
                                            std::to_string(bands) + " bands" +
                                            (onField ? " on the field" : "");
                    EXPECT_TRUE(Same(banded.pixels, expected.pixels)) << how;
                    EXPECT_TRUE(Same(banded.lastLine, expected.lastLine)) << how;
                }
            }
        }
    }
}

// The frames the window meets: the start-up field and a busy one with every set of glyphs, and
// a million cells with a few.
TEST(BandedDrawing, DenseScenesMatchThePlainWalkWithEachMath)
{
    const std::vector<PointMath> maths = MathsHere();
    ExpectSameAsPlain({"11 x 11 on 546 x 572", 11, 11, 546, 572, 546, 572, Vectors::Fan},
                      kEveryGlyphSet, maths);
    ExpectSameAsPlain(
        {"200 x 200 on 1920 x 1080", 200, 200, 1920, 1080, 1920, 1080, Vectors::Fan},
        kEveryGlyphSet, maths);
    ExpectSameAsPlain(
        {"1000 x 1000 on 1920 x 1080", 1000, 1000, 1920, 1080, 1920, 1080, Vectors::Fan},
        kSomeGlyphSets, maths);
}

TEST(BandedDrawing, EdgeCasesMatchThePlainWalkWithEachMath)
{
    const Scene scenes[] = {
        // Blocks where a conversion overflows are worked out again cell by cell, the others
        // keep the vector results.
        {"rare huge and not-a-number vectors among ordinary ones", 200, 150, 1920, 1080, 1920,
         1080, Vectors::RareWild},
        // 67 columns: a full block and a tail of three cells.
        {"coordinates on pixel edges", 67, 50, 536, 400, 536, 400, Vectors::OnEdges},
        // Blocks of short lines only, some of them of no length, drawn from the table.
        {"short lines on pixel edges", 400, 300, 800, 600, 800, 600, Vectors::Short},
        // Blocks whose Dots touch the first or last column or row of the frame or of a band,
        // with nothing else drawn near the pixels a wrongly unclipped plus would set: at two
        // pixels a cell the centres fall on the last column and row and, 31 rows high, on the
        // first row of the lower band, 30 rows high on the last row of the upper one; at eight
        // pixels a cell, vectors of half a cell put them on the first column and row.
        {"still Dots on the last column and row", 40, 31, 80, 62, 80, 62, Vectors::Zero},
        {"still Dots on the last row of the upper band", 40, 30, 80, 60, 80, 60, Vectors::Zero},
        {"Dots on the first column and row", 40, 30, 320, 240, 320, 240, Vectors::HalfBack},
        {"lines leaving the canvas, huge and not-a-number vectors", 40, 30, 400, 300, 400, 300,
         Vectors::Wild},
        {"grid larger than the canvas", 300, 300, 100, 80, 100, 80, Vectors::Wild},
        {"dense grid, wild vectors", 500, 300, 640, 480, 640, 480, Vectors::Wild},
        {"long vectors crossing between the bands", 120, 90, 640, 480, 640, 480, Vectors::Long},
        {"long vectors, rows finer than pixels", 100, 900, 300, 200, 300, 200, Vectors::Long},
        {"long vectors, bands of a thousand rows", 2, 2000, 300, 200, 300, 200, Vectors::Long},
        {"one row", 50, 7, 200, 1, 200, 1, Vectors::Wild},
        {"two rows", 50, 7, 200, 2, 200, 2, Vectors::Fan},
        {"tiny canvas", 3, 4, 3, 2, 3, 2, Vectors::Wild},
        {"one pixel", 2, 2, 1, 1, 1, 1, Vectors::Fan},
        {"canvas larger than the buffer", 60, 40, 600, 400, 300, 200, Vectors::Fan},
        {"canvas smaller than the buffer", 60, 40, 150, 100, 300, 200, Vectors::Wild},
        {"no canvas height", 10, 10, 100, 0, 100, 50, Vectors::Fan},
        {"negative canvas", 10, 10, -100, -50, 100, 50, Vectors::Fan},
    };
    const std::vector<PointMath> maths = MathsHere();
    for (const Scene& scene : scenes) {
        ExpectSameAsPlain(scene, kEveryGlyphSet, maths);
    }
}

// The window's whole frame, whichever walk it picks for the size: the field, then the glyphs,
// over what the last frame left.
TEST(BandedDrawing, WholeFrameIsTheFieldThenTheGlyphs)
{
    const Scene scenes[] = {
        {"11 x 11", 11, 11, 546, 572, 546, 572, Vectors::Fan},
        {"1000 x 300, two bands", 1000, 300, 1920, 1080, 1920, 1080, Vectors::Fan},
        {"no cells", 0, 5, 300, 200, 300, 200, Vectors::Fan},
        {"canvas larger than the buffer", 200, 100, 600, 400, 300, 200, Vectors::Wild},
    };
    SpinParamBlock params;
    params.DrawDot = 1;
    params.DrawDash = 1;
    params.DrawCross = 1;
    for (const Scene& scene : scenes) {
        SpinnerGrid grid;
        Fill(grid, scene);
        Frame expected;
        MakeFrame(expected, scene, [&](MemoryDC& dc) {
            dc.Rectangle(0, 0, scene.width, scene.height);
            DrawCellsPlain(dc, grid, params, scene.width, scene.height);
        }, kStale);
        Frame frame;
        MakeFrame(frame, scene, [&](MemoryDC& dc) {
            DrawFrame(dc, grid, params, scene.width, scene.height);
        }, kStale);
        EXPECT_TRUE(Same(frame.pixels, expected.pixels)) << scene.name;
        EXPECT_TRUE(Same(frame.lastLine, expected.lastLine)) << scene.name;
    }
}

// The comparison above only means something if the scenes draw: the dense frame sets many
// pixels and the last glyph leaves the context off the corner.
TEST(BandedDrawing, ScenesDrawSomething)
{
    const Scene scene{"200 x 200", 200, 200, 1920, 1080, 1920, 1080, Vectors::Fan};
    SpinnerGrid grid;
    Fill(grid, scene);
    SpinParamBlock params;
    params.DrawDash = 1;
    params.DrawCross = 1;
    Frame banded;
    MakeFrame(banded, scene,
              [&](MemoryDC& dc) { DrawCellsBanded(dc, grid, params, 1920, 1080, 2); });
    EXPECT_GT(BlackPixels(banded.pixels), 200 * 200 * 4);
    EXPECT_GT(BlackPixels(banded.lastLine), 1000);
}

// The vector walk forms a sum of two floats that the plain walk rounds to float from double
// directly in float; that gives the same float only because a double carries more than twice a
// float's precision. Random bit patterns, so every exponent, subnormals and infinities occur,
// and pairs of nearby magnitudes, where the sums are exact or round to the last bit.
TEST(BandedDrawing, FloatSumsRoundedFromDoubleAreTheFloatSums)
{
    uint64_t state = 0x9E3779B97F4A7C15u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const auto bitsOf = [](float f) {
        uint32_t u = 0;
        std::memcpy(&u, &f, sizeof u);
        return u;
    };
    const auto floatOf = [](uint32_t u) {
        float f = 0.0f;
        std::memcpy(&f, &u, sizeof f);
        return f;
    };
    int64_t differences = 0;
    for (int i = 0; i < 4000000; ++i) {
        const uint64_t r = next();
        const float a = floatOf(static_cast<uint32_t>(r));
        // Every other pair shares the exponent's upper bits with a.
        const uint32_t low = static_cast<uint32_t>(r >> 32);
        const float b = floatOf(i % 2 == 0 ? low : (bitsOf(a) & 0xF0000000u) | (low >> 4));
        if (std::isnan(a) || std::isnan(b)) {
            continue;
        }
        const volatile float sum = a + b;
        const volatile float difference = a - b;
        differences += bitsOf(sum) != bitsOf(static_cast<float>(double{a} + double{b}));
        differences +=
            bitsOf(difference) != bitsOf(static_cast<float>(double{a} - double{b}));
    }
    EXPECT_EQ(differences, 0);
}

// The worker is made by the first banded frame; every frame after it allocates nothing, also
// when DrawCells picks the bands itself.
TEST(BandedDrawing, FramesAllocateNothingOnceTheWorkerExists)
{
    const Scene scene{"200 x 200", 200, 200, 1920, 1080, 1920, 1080, Vectors::Fan};
    SpinnerGrid grid;
    Fill(grid, scene);
    SpinParamBlock params;
    params.DrawDot = 1;
    params.DrawDash = 1;
    params.DrawCross = 1;
    PixelBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(scene.width, scene.height));
    MemoryDC dc;
    dc.Create();
    dc.SelectBitmap(&bitmap);
    DrawCellsBanded(dc, grid, params, scene.width, scene.height, 2);
    const long before = AllocationCount();
    for (int frame = 0; frame < 3; ++frame) {
        dc.Rectangle(0, 0, scene.width, scene.height);
        DrawCellsBanded(dc, grid, params, scene.width, scene.height, 2);
        DrawCells(dc, grid, params, scene.width, scene.height);
    }
    EXPECT_EQ(AllocationCount(), before);
}

}  // namespace
