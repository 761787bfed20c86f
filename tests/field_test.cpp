#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "field/number_text.h"
#include "field/rounded_trig.h"

namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

double Length(const Spinner& cell) { return std::hypot(double{cell.velX}, double{cell.velY}); }

// The angle by which a vector turned, in (-pi, pi].
double TurnAngle(float x0, float y0, const Spinner& after)
{
    return std::remainder(std::atan2(after.velY, after.velX) - std::atan2(y0, x0), 2 * M_PI);
}

// ---------------------------------------------------------------------------------------
// The grid

TEST(SpinnerGrid, StoresCellsRowByRow)
{
    SpinnerGrid grid;
    grid.Resize(3, 2);
    ASSERT_EQ(grid.CellCount(), 6);
    const int expected[6][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(grid.PlaceOf(k).col, expected[k][0]) << k;
        EXPECT_EQ(grid.PlaceOf(k).row, expected[k][1]) << k;
    }
}

TEST(SpinnerGrid, ResizeKeepsStorageForEqualCountsAndReleasesForZero)
{
    SpinnerGrid grid;
    grid.Resize(4, 3);
    grid.cells[5].velX = 42.0f;
    const Spinner* storage = grid.cells.get();
    grid.Resize(4, 3);
    EXPECT_EQ(grid.cells.get(), storage);
    EXPECT_EQ(grid.cells[5].velX, 42.0f);

    grid.Resize(11, 0);
    EXPECT_EQ(grid.across, 11);
    EXPECT_EQ(grid.down, 0);
    EXPECT_EQ(grid.cells, nullptr);
    EXPECT_EQ(grid.CellCount(), 0);

    grid.Resize(0, 0);
    EXPECT_EQ(grid.across, 0);
    EXPECT_EQ(grid.cells, nullptr);
}

TEST(SpinnerGrid, RefusesSizesBeyondItsCapAndNegativeCounts)
{
    const struct {
        int32_t across, down;
        int32_t expectAcross, expectDown;
    } cases[] = {
        {2000000000, 2000000000, 0, 0},
        {100000, 100000, 0, 0},
        {4097, 4096, 0, 0},
        {-5, 7, -5, 7},
        {-5, -7, -5, -7},
        {4096, 4096, 4096, 4096},
    };
    for (const auto& c : cases) {
        SpinnerGrid grid;
        grid.Resize(3, 3);
        grid.Resize(c.across, c.down);
        EXPECT_EQ(grid.across, c.expectAcross) << c.across << " x " << c.down;
        EXPECT_EQ(grid.down, c.expectDown) << c.across << " x " << c.down;
        EXPECT_LE(grid.CellCount(), SpinnerGrid::kMaxCells);
        EXPECT_EQ(grid.CellCount() > 0, grid.cells != nullptr);
        // Every pass stays within the storage it has.
        grid.Reset(0.5f, 0.1f);
        grid.Step();
    }
}

TEST(SpinnerGrid, ModeTwoResetIsPinned)
{
    // Each vector is its cell's offset from the centre turned counterclockwise by
    // r x 2 pi / 33333 for the draws 41, 18467, 6334, 26500, 19169, 15724, at length 0.7.
    SpinParams = SpinParamBlock{};
    SpinParams.ResetMode = 2;
    g_random.Restart();
    SpinnerGrid grid;
    grid.Resize(3, 2);
    grid.Reset(0.5f, 0.1f);
    const float expected[6][2] = {
        {-0x1.3f507ep-1f, -0x1.458208p-2f}, {-0x1.dd432p-3f, 0x1.51f4c6p-1f},
        {0x1.0afffcp-1f, 0x1.de2b7ap-2f},   {0x1.01dc8cp-3f, 0x1.608dfcp-1f},
        {0x1.45b972p-2f, -0x1.3f425ep-1f},  {-0x1.57d7cap-1f, -0x1.946d72p-3f},
    };
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(grid.cells[k].velX, expected[k][0]) << k;
        EXPECT_EQ(grid.cells[k].velY, expected[k][1]) << k;
    }
    EXPECT_EQ(g_random.Next(), 11478);  // the seventh draw
    SpinParams = SpinParamBlock{};
}

// ---------------------------------------------------------------------------------------
// The shared generator

TEST(SharedRandom, DrawsTheRunTimeLibrarysSequence)
{
    SharedRandom random;
    for (int expected : {41, 18467, 6334, 26500, 19169}) {
        EXPECT_EQ(random.Next(), expected);
    }
}

SharedRandom AfterDraws(SharedRandom random, uint64_t draws)
{
    for (uint64_t i = 0; i < draws; ++i) {
        random.Next();
    }
    return random;
}

SharedRandom AfterJump(SharedRandom random, uint64_t count)
{
    random.Jump(count);
    return random;
}

TEST(SharedRandom, JumpEqualsThatManyDraws)
{
    const SharedRandom fresh;
    const SharedRandom later = AfterDraws(fresh, 12345);
    for (const SharedRandom& start : {fresh, later}) {
        for (uint64_t k : {0u, 1u, 2u, 3u, 1000u, 65537u}) {
            EXPECT_EQ(AfterJump(start, k), AfterDraws(start, k)) << k;
        }
        // Larger counts by composing: a million draws, and the full period of 2^32.
        SharedRandom stepped = start;
        for (int i = 0; i < 1000; ++i) {
            stepped.Jump(1000);
        }
        EXPECT_EQ(stepped, AfterDraws(start, 1000000));
        EXPECT_EQ(AfterJump(start, 1000000), stepped);
        EXPECT_EQ(AfterJump(start, uint64_t{1} << 32), start);
        EXPECT_EQ(AfterJump(AfterJump(start, 3000000000u), 1294967296u), start);
        EXPECT_EQ(AfterDraws(AfterJump(start, UINT64_MAX), 1), start);
    }
}

// ---------------------------------------------------------------------------------------
// Deferred grid work against the same operations done at once

// A resize is followed by a reset, as in the grid-size handler: fresh storage holds no
// vectors until then.
struct GridOp {
    enum Kind { ResizeAndReset, Reset, ScaleTo, Write, Flush } kind;
    int32_t a = 0;     // across, or the index of the cell written (-1: the next one)
    int32_t b = 0;     // down
    int32_t mode = 0;  // the reset's SpinParams.ResetMode
    float len = 0.0f;  // the reset's SpinParams.Len, or the length scaled to
    float cenX = 0.5f;
    float cenY = 0.5f;
};

// Random but reproducible sequences over small grids, with the sizes and lengths that matter:
// equal and refused sizes, zero and negative counts, negative lengths, runs of one length.
std::vector<GridOp> RandomOps(std::mt19937& gen, int count)
{
    const int32_t sides[] = {0, 1, 2, 3, 4, 5, -2, 5000};
    const float lens[] = {0.7f, 0.7f, -0.5f, 0.001f, 2.0f, 1e30f, 0.25f};
    std::vector<GridOp> ops;
    auto pick = [&gen](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    for (int i = 0; i < count; ++i) {
        GridOp op;
        op.kind = static_cast<GridOp::Kind>(pick(5));
        op.a = op.kind == GridOp::ResizeAndReset ? sides[pick(8)] : pick(2) ? -1 : pick(12);
        op.b = sides[pick(8)];
        op.mode = pick(4);
        op.len = lens[pick(7)];
        op.cenX = pick(2) ? 0.5f : 0.2f * static_cast<float>(pick(6));
        op.cenY = pick(2) ? 0.5f : 0.3f * static_cast<float>(pick(4));
        ops.push_back(op);
        // Runs of one length, as a preset with many equal Len lines gives, now and then with
        // a cell written between them.
        if (op.kind == GridOp::ScaleTo && pick(3) == 0) {
            for (int n = pick(12); n > 0; --n) {
                if (pick(4) == 0) {
                    GridOp write = op;
                    write.kind = GridOp::Write;
                    write.a = -1;
                    ops.push_back(write);
                }
                ops.push_back(op);
            }
        }
    }
    return ops;
}

// The grid, its cells' bits and the generator after `ops`, with or without deferral. A write
// sets the cell to one of a few vectors (so that neighbours may start alike), the way the
// settings reader fills cells after PrepareCellWrite; "the next one" counts as the reader does.
struct GridOutcome {
    int32_t across, down;
    std::vector<uint32_t> bits;
    SharedRandom random;
    bool operator==(const GridOutcome&) const = default;
};

GridOutcome RunOps(const std::vector<GridOp>& ops, Deferral deferral)
{
    SpinParams = SpinParamBlock{};
    g_random.Restart();
    SpinnerGrid grid;
    grid.SetDeferral(deferral);
    const Spinner values[] = {{1.0f, -0.5f}, {0.6f, 0.8f}, {0.0f, 0.0f}};
    int64_t next = 0;
    for (const GridOp& op : ops) {
        switch (op.kind) {
        case GridOp::ResizeAndReset:
        case GridOp::Reset:
            if (op.kind == GridOp::ResizeAndReset) {
                grid.Resize(op.a, op.b);
            }
            SpinParams.ResetMode = op.mode;
            SpinParams.Len = op.len;
            SpinParams.RotCenX = op.cenX;
            SpinParams.RotCenY = op.cenY;
            grid.Reset(0.5f, 0.1f);
            break;
        case GridOp::ScaleTo: grid.ScaleTo(op.len); break;
        case GridOp::Write: {
            const int64_t index = op.a < 0 ? next : op.a;
            grid.PrepareCellWrite(index);
            if (index < grid.CellCount()) {
                next += op.a < 0 ? 1 : 0;
                const Spinner& value = values[static_cast<size_t>(op.b & 0xFF) % 3];
                grid.cells[index].velX = value.velX;
                grid.cells[index].velY = value.velY;
            }
            break;
        }
        case GridOp::Flush: grid.Flush(); break;
        }
    }
    grid.SetDeferral(Deferral::Off);
    GridOutcome out{grid.across, grid.down, {}, g_random};
    for (int64_t i = 0; i < grid.CellCount(); ++i) {
        const Spinner& c = grid.cells[i];
        out.bits.insert(out.bits.end(),
                        {std::bit_cast<uint32_t>(c.velX), std::bit_cast<uint32_t>(c.velY)});
    }
    SpinParams = SpinParamBlock{};
    return out;
}

TEST(DeferredGrid, EndsExactlyAsTheOperationsInOrder)
{
    std::mt19937 gen(20240611);
    for (int round = 0; round < 400; ++round) {
        const std::vector<GridOp> ops = RandomOps(gen, 30);
        const GridOutcome plain = RunOps(ops, Deferral::Off);
        const GridOutcome deferred = RunOps(ops, Deferral::On);
        ASSERT_EQ(deferred.across, plain.across) << "round " << round;
        ASSERT_EQ(deferred.down, plain.down) << "round " << round;
        ASSERT_TRUE(deferred.random == plain.random) << "round " << round;
        ASSERT_EQ(deferred.bits, plain.bits) << "round " << round;
    }
}

// A radial reset's cell as the source writes it, every rounding forced through a volatile
// float or double, which no optimizer may leave out.
Spinner RadialCell(int32_t across, int32_t down, int32_t col, int32_t row, float cenX, float cenY,
                   float len, int draw)
{
    const float step = static_cast<float>(2.0 * std::numbers::pi / kRandomSteps);
    volatile float x = static_cast<float>((col + 0.5) - static_cast<double>(across) * cenX);
    volatile float y = static_cast<float>((row + 0.5) - static_cast<double>(down) * cenY);
    const double theta = draw * double{step};
    volatile float sine = static_cast<float>(RoundedSin(theta));
    const double sn = sine;
    const double cs = RoundedCos(theta);
    volatile float turnedX = static_cast<float>(x * cs - y * sn);
    volatile float turnedY = static_cast<float>(y * cs + x * sn);
    const double tx = turnedX;
    const double ty = turnedY;
    volatile double l = std::sqrt(tx * tx + ty * ty);
    volatile double k = len / l;
    return {static_cast<float>(tx * k), static_cast<float>(ty * k)};
}

TEST(RadialReset, EveryCellRoundsAsTheSourceSaysDirectlyAndDeferred)
{
    // Compilers have been seen to keep a double where the source rounds it to float.
    for (const Deferral deferral : {Deferral::Off, Deferral::On}) {
        SpinParams = SpinParamBlock{};
        SpinParams.ResetMode = 2;
        SpinParams.Len = 0.7f;
        SpinParams.RotCenX = 0.5f;
        SpinParams.RotCenY = 0.37f;
        g_random.Restart();
        SharedRandom draws;
        int differ = 0;
        for (int32_t across = 1; across < 40; across += 7) {
            for (int32_t down = 1; down < 40; down += 5) {
                SpinnerGrid grid;
                grid.SetDeferral(deferral);
                grid.Resize(across, down);
                grid.Reset(0.6f, 0.3f);
                grid.Flush();
                for (int32_t row = 0; row < down; ++row) {
                    for (int32_t col = 0; col < across; ++col) {
                        const Spinner expected = RadialCell(across, down, col, row, 0.5f, 0.37f,
                                                            0.7f, draws.Next());
                        const Spinner& cell = grid.cells[int64_t{row} * across + col];
                        differ += std::bit_cast<uint32_t>(cell.velX) !=
                                      std::bit_cast<uint32_t>(expected.velX) ||
                                  std::bit_cast<uint32_t>(cell.velY) !=
                                      std::bit_cast<uint32_t>(expected.velY);
                    }
                }
            }
        }
        EXPECT_EQ(differ, 0) << (deferral == Deferral::On ? "deferred" : "at once");
        SpinParams = SpinParamBlock{};
    }
}

TEST(DeferredGrid, RefusedSizesCountAsTheyWouldAtOnce)
{
    // A refused size empties the grid: the mode-2 reset after it draws nothing, and the
    // earlier size then gets new storage. Cell 0 is written twice, a reset between.
    const std::vector<GridOp> ops = {
        {GridOp::ResizeAndReset, 3, 2, 2, 0.7f},       {GridOp::Write, 1},
        {GridOp::ResizeAndReset, 5000, 5000, 2, 0.7f}, {GridOp::ResizeAndReset, 3, 2, 0, 0.7f},
        {GridOp::Write, 0},                            {GridOp::ResizeAndReset, 3, 2, 1, 0.7f},
        {GridOp::Write, 0},                            {GridOp::ScaleTo, 0, 0, 0, -0.3f},
    };
    const GridOutcome deferred = RunOps(ops, Deferral::On);
    EXPECT_EQ(deferred, RunOps(ops, Deferral::Off));
    EXPECT_EQ(deferred.random, AfterDraws(SharedRandom{}, 6));
    // Cell 0 keeps its last write, (1, -0.5), scaled to -0.3 after it.
    EXPECT_EQ(deferred.bits[0], std::bit_cast<uint32_t>(static_cast<float>(
                                    1.0 * (double{-0.3f} / std::sqrt(1.0 + 0.5 * 0.5)))));
}

// ---------------------------------------------------------------------------------------
// Start-up and the grid handlers

using FieldHandlers = DialogTest;

TEST_F(FieldHandlers, StartUpGivesElevenByElevenDefaultVectors)
{
    Start();
    ASSERT_EQ(Grid().across, 11);
    ASSERT_EQ(Grid().down, 11);
    for (int k = 0; k < 121; ++k) {
        EXPECT_NEAR(Grid().cells[k].velX, 0.68641, 5e-6);
        EXPECT_NEAR(Grid().cells[k].velY, 0.13728, 5e-6);
        EXPECT_EQ(Grid().cells[k].velX, Grid().cells[0].velX);
    }
    EXPECT_FLOAT_EQ(SpinParams.Len, 0.7f);
    EXPECT_FLOAT_EQ(SpinParams.RotRad, 0.001f);
    EXPECT_FLOAT_EQ(SpinParams.RotOff, -0.1f);
    EXPECT_FLOAT_EQ(SpinParams.RotFac, 1.0f);
    EXPECT_EQ(State().ReversePeriod(), 0);
    EXPECT_EQ(State().RecenterPeriod(), 0);
    EXPECT_EQ(State().Speed(), 1.0f);
}

TEST_F(FieldHandlers, ResetModesGiveTheirVectors)
{
    Start();
    Click(IDC_MODE_UP);  // mode 1
    EXPECT_EQ(SpinParams.ResetMode, 1);
    EXPECT_NEAR(Cell(10, 5).velX, 0.7, 1e-6);
    EXPECT_EQ(Cell(10, 5).velY, 0.0f);
    EXPECT_NEAR(Cell(0, 0).velX, -0.49497, 5e-6);
    EXPECT_NEAR(Cell(0, 0).velY, -0.49497, 5e-6);
    EXPECT_EQ(Cell(5, 5).velX, 0.0f);
    EXPECT_EQ(Cell(5, 5).velY, 0.0f);
    const Spinner radial = Cell(3, 8);

    SharedRandom expectedAfter = g_random;
    for (int i = 0; i < 121; ++i) {
        expectedAfter.Next();
    }
    Click(IDC_MODE_UP);  // mode 2: one draw per cell, in cell order
    EXPECT_EQ(SpinParams.ResetMode, 2);
    EXPECT_EQ(g_random.Next(), expectedAfter.Next());
    EXPECT_NEAR(Length(Cell(3, 8)), Length(radial), 1e-6);
    EXPECT_NE(Cell(3, 8).velX, radial.velX);
    EXPECT_EQ(Cell(5, 5).velX, 0.0f);
    EXPECT_EQ(Cell(5, 5).velY, 0.0f);

    Click(IDC_MODE_UP);  // stays at 2
    EXPECT_EQ(SpinParams.ResetMode, 2);
    Click(IDC_MODE_DOWN);
    Click(IDC_MODE_DOWN);
    Click(IDC_MODE_DOWN);
    EXPECT_EQ(SpinParams.ResetMode, 0);
    EXPECT_NEAR(Cell(5, 5).velX, 0.68641, 5e-6);
}

TEST_F(FieldHandlers, OutOfRangeModesResetLikeModeZero)
{
    Start();
    SpinParams.ResetMode = 7;
    Click(IDC_MODE_UP);
    EXPECT_EQ(SpinParams.ResetMode, 7);
    EXPECT_NEAR(Cell(5, 5).velX, 0.68641, 5e-6);
    Click(IDC_MODE_DOWN);
    EXPECT_EQ(SpinParams.ResetMode, 6);

    SpinParams.ResetMode = -1;
    Click(IDC_MODE_DOWN);
    EXPECT_EQ(SpinParams.ResetMode, -1);
    Click(IDC_MODE_UP);
    EXPECT_EQ(SpinParams.ResetMode, 0);
}

TEST_F(FieldHandlers, LengthBoxHasAMinimumMagnitude)
{
    const struct {
        const char* text;
        float len;
    } cases[] = {
        {"", 0.001f},      {"0", 0.001f},  {"word", 0.001f}, {"0.0005", 0.001f},
        {"-0.0005", 0.001f}, {"-0.5", -0.5f}, {"2", 2.0f},    {"1e999", kFloatMax},
    };
    CTorvelleDlg& d = Start();
    for (const auto& c : cases) {
        SetText(IDC_LEN, ".7");
        SpinParams.RotCenX = 0.1f;
        DialogInternals::ReverseCountdown(d) = 99;
        SetText(IDC_LEN, c.text);
        EXPECT_EQ(SpinParams.Len, c.len) << '"' << c.text << '"';
        EXPECT_EQ(SpinParams.RotCenX, 0.5f);
        EXPECT_EQ(State().ReverseCountdown(), 0);
        if (c.len < 0) {
            // A negative length turns every vector round.
            EXPECT_NEAR(Cell(2, 2).velX, -0.5 * 0.98058, 5e-6);
            EXPECT_NEAR(Length(Cell(2, 2)), 0.5, 1e-6);
        }
    }
}

TEST_F(FieldHandlers, GridChangeWithNegativeLengthReversesTwice)
{
    Start();
    SetText(IDC_LEN, "-0.5");
    SetText(IDC_ACROSS, "11");
    EXPECT_NEAR(Cell(4, 4).velX, 0.5 * 0.98058, 5e-6);
    EXPECT_NEAR(Cell(4, 4).velY, 0.5 * 0.19612, 5e-6);
}

TEST_F(FieldHandlers, GridBoxesTakeAnyTextSafely)
{
    Start();
    const struct {
        const char* across;
        const char* down;
        int64_t cells;
    } cases[] = {
        {"2000000000", "2000000000", 0}, {"100000", "100000", 0}, {"-5", "7", 0},
        {"", "", 0},                     {"3", "2", 6},           {"60", "x", 0},
    };
    for (const auto& c : cases) {
        SetText(IDC_ACROSS, c.across);
        SetText(IDC_DOWN, c.down);
        EXPECT_EQ(Grid().CellCount(), c.cells) << c.across << " x " << c.down;
        StepFrame();
    }
}

// Long typed texts: a keystroke costs the same however long the box's text has grown. Each
// keystroke runs its box's handler, which reads the box: read afresh every time, the last
// keystrokes of a text 20,000 characters long would read 20 times as much as the first ones.

std::string LongTypedText(std::string_view kind)
{
    // Past the 800 significant digits a decimal keeps, the float range and the int range.
    constexpr size_t kLength = 20000;
    if (kind == "zeros") {
        return std::string(kLength, '0');
    }
    if (kind == "point") {
        return "0." + std::string(kLength - 2, '0');
    }
    if (kind == "one") {
        return "1" + std::string(kLength - 1, '0');
    }
    std::string digits(kLength, '0');
    for (size_t i = 0; i < kLength; ++i) {
        digits[i] = static_cast<char>('0' + (i + 1) % 10);
    }
    return digits;
}

TEST_F(FieldHandlers, TypingALongTextReadsEachCharacterOnceAndMeansTheWholeText)
{
    enum class Box { Len, Across, Reverse };
    const struct {
        Box box;
        const char* kind;  // zeros, point (0. and zeros), one (1 and zeros), digits (1234567890...)
        std::vector<double> outcome;
    } cases[] = {
        {Box::Len, "zeros", {0.001f}},
        {Box::Len, "point", {0.001f}},
        {Box::Len, "one", {kFloatMax}},
        {Box::Len, "digits", {kFloatMax}},
        // The across box refuses the point; counts past 4096 x 4096 cells leave the grid empty.
        {Box::Across, "zeros", {0, 11}},
        {Box::Across, "point", {0, 11}},
        {Box::Across, "one", {0, 0}},
        {Box::Across, "digits", {0, 0}},
        {Box::Reverse, "zeros", {0, 0}},
        {Box::Reverse, "point", {0, 0}},
        {Box::Reverse, "one", {2147483647, 1073741823}},
        {Box::Reverse, "digits", {2147483647, 1073741823}},
    };
    for (const auto& c : cases) {
        SpinParams = SpinParamBlock{};
        CTorvelleDlg& d = Start();
        const int box = c.box == Box::Len      ? IDC_LEN
                        : c.box == Box::Across ? IDC_ACROSS
                                               : IDC_REVERSE;
        SCOPED_TRACE(std::string(d.FindControl(box)->Name()) + " " + c.kind);
        const std::string text = LongTypedText(c.kind);
        // What the first thousand keystrokes read, and the last thousand.
        constexpr size_t kSome = 1000;
        uint64_t first = CharactersRead();
        uint64_t last = 0;
        d.Send(input::SelectAll{box});
        for (size_t i = 0; i < text.size(); ++i) {
            if (i == text.size() - kSome) {
                last = CharactersRead();
            }
            Type(box, text[i]);
            if (i + 1 == kSome) {
                first = CharactersRead() - first;
            }
        }
        last = CharactersRead() - last;
        ASSERT_GT(first, 0u);
        EXPECT_LE(last, 2 * first);
        std::vector<double> outcome = {SpinParams.Len};
        if (c.box == Box::Across) {
            outcome = {static_cast<double>(Grid().across), static_cast<double>(Grid().down)};
        } else if (c.box == Box::Reverse) {
            outcome = {static_cast<double>(State().ReversePeriod()),
                       static_cast<double>(State().ReverseCountdown())};
        }
        EXPECT_EQ(outcome, c.outcome);
    }
}

// ---------------------------------------------------------------------------------------
// The frame step, timers and playback

TEST_F(FieldHandlers, SpeedLawTurnsByDistance)
{
    Start();
    const Spinner atCentre = Cell(5, 5);
    const Spinner atFive = Cell(10, 5);
    StepFrame();
    EXPECT_NEAR(TurnAngle(atCentre.velX, atCentre.velY, Cell(5, 5)), -0.1, 1e-6);
    EXPECT_NEAR(TurnAngle(atFive.velX, atFive.velY, Cell(10, 5)), -0.095, 1e-6);

    // Backwards at speed -1, and standing still at speed 0.
    Click(IDC_REWIND);
    const Spinner before = Cell(5, 5);
    StepFrame();
    EXPECT_NEAR(TurnAngle(before.velX, before.velY, Cell(5, 5)), 0.1, 1e-6);
    Click(IDC_PAUSE);
    const Spinner paused = Cell(5, 5);
    StepFrame();
    EXPECT_EQ(Cell(5, 5).velX, paused.velX);
    EXPECT_EQ(SpinParams.RotFac, 1.0f);
}

TEST_F(FieldHandlers, StepUsesSinglePrecisionSineAndDoubleCosine)
{
    Start();
    const Spinner before = Cell(0, 0);
    StepFrame();
    const double dx = 0.5 - 11 * 0.5, dy = 0.5 - 11 * 0.5;
    const double theta = (std::sqrt(dx * dx + dy * dy) * double{0.001f} + double{-0.1f}) * 1.0;
    const double sn = static_cast<float>(RoundedSin(theta));
    const double cs = RoundedCos(theta);
    EXPECT_EQ(Cell(0, 0).velX, static_cast<float>(before.velX * cs - before.velY * sn));
    EXPECT_EQ(Cell(0, 0).velY, static_cast<float>(before.velY * cs + before.velX * sn));
}

// Frames on which the reversal fires (1-based) during `frames` frames.
std::vector<int> ReversalFrames(CTorvelleDlg& d, int frames)
{
    std::vector<int> fired;
    for (int i = 1; i <= frames; ++i) {
        const float before = SpinParams.RotFac;
        DialogInternals::StepFrame(d);
        if (SpinParams.RotFac != before) {
            fired.push_back(i);
        }
    }
    return fired;
}

TEST_F(FieldHandlers, ReversalTimerRhythm)
{
    CTorvelleDlg& d = Start();
    SetText(IDC_REVERSE, "1");
    EXPECT_EQ(ReversalFrames(d, 6), (std::vector<int>{1, 3, 5}));

    SetText(IDC_REVERSE, "");
    for (char c : std::string("100")) {
        Type(IDC_REVERSE, c);
    }
    EXPECT_EQ(State().ReversePeriod(), 100);
    EXPECT_EQ(ReversalFrames(d, 260), (std::vector<int>{51, 152, 253}));
}

TEST_F(FieldHandlers, ReversalWritesTheFactorBackAsFixedText)
{
    const struct {
        const char* typed;
        const char* shown;
        float rotFac;
    } cases[] = {
        {"0.1234567", "-0.123457", -0.123457f},
        {"-0.123457", "0.123457", 0.123457f},
        {"0.0000004", "-0.000000", 0.0f},
        {"1", "-1.000000", -1.0f},
        {"1e30", "-1000000015047466219876688855040.000000", -1e30f},
    };
    Start();
    for (const auto& c : cases) {
        SetText(IDC_ROTFAC, c.typed);
        SetText(IDC_REVERSE, "1");
        StepFrame();
        EXPECT_EQ(Text(IDC_ROTFAC), c.shown) << c.typed;
        EXPECT_EQ(SpinParams.RotFac, c.rotFac) << c.typed;
    }
}

TEST_F(FieldHandlers, PlaybackButtons)
{
    Start();
    const struct {
        int button;
        float speed;
        float paused;
    } steps[] = {
        {IDC_FAST_FORWARD, 3, 0}, {IDC_PAUSE, 0, 3},       {IDC_PAUSE, 3, 0},
        {IDC_PAUSE, 0, 3},       {IDC_FAST_FORWARD, 2, 0}, {IDC_PAUSE, 0, 2},
        {IDC_REWIND, -1, 0},     {IDC_FAST_REWIND, -3, 0}, {IDC_FORWARD, 1, 0},
        {IDC_PAUSE, 0, 1},       {IDC_FAST_FORWARD, 2, 0}, {IDC_FAST_REWIND, 0, 0},
        {IDC_PAUSE, 0, 0},       {IDC_PAUSE, 0, 0},       {IDC_FAST_REWIND, -2, 0},
    };
    int i = 0;
    for (const auto& s : steps) {
        Click(s.button);
        EXPECT_EQ(State().Speed(), s.speed) << "step " << i;
        EXPECT_EQ(State().PausedSpeed(), s.paused) << "step " << i;
        ++i;
    }
}

TEST_F(FieldHandlers, TimersKeepFiringWhilePaused)
{
    CTorvelleDlg& d = Start();
    SetText(IDC_REVERSE, "2");
    SetText(IDC_RECENTER, "2");
    Click(IDC_PAUSE);
    const Spinner before = Cell(3, 3);
    EXPECT_EQ(ReversalFrames(d, 7), (std::vector<int>{2, 5}));
    EXPECT_EQ(Text(IDC_ROTFAC), "1.000000");
    EXPECT_NE(SpinParams.RotCenX, 0.5f);
    EXPECT_EQ(Cell(3, 3).velX, before.velX);
    EXPECT_EQ(Cell(3, 3).velY, before.velY);
}

TEST_F(FieldHandlers, PeriodChangesRestartBothCountdowns)
{
    Start();
    SetText(IDC_REVERSE, "10");
    SetText(IDC_RECENTER, "7");
    EXPECT_EQ(State().ReverseCountdown(), 5);
    EXPECT_EQ(State().RecenterCountdown(), 3);
    StepFrame();
    SetText(IDC_REVERSE, "10");
    EXPECT_EQ(State().RecenterCountdown(), 3);
    SetText(IDC_REVERSE, "-4");
    EXPECT_EQ(State().ReverseCountdown(), -2);
    StepFrame();
    EXPECT_EQ(State().ReverseCountdown(), -2);  // a timer that is off does not count
}

TEST_F(FieldHandlers, RecentredPositionsLieOnTheDrawGrid)
{
    Start();
    SetText(IDC_RECENTER, "1");
    const double step = static_cast<float>(1.0 / 33333.0);
    for (int i = 0; i < 400; ++i) {
        StepFrame();
        for (float v : {SpinParams.RotCenX, SpinParams.RotCenY}) {
            const double draws = std::round(v / step);
            EXPECT_EQ(v, static_cast<float>(draws * step));
            EXPECT_LE(draws, 32767);
            EXPECT_LT(v, 0.98303f);
        }
    }
}

TEST_F(FieldHandlers, RecentreDrawsAreSharedWithResets)
{
    Start();
    SharedRandom expected;
    SetText(IDC_RECENTER, "1");
    StepFrame();  // fires on the first frame: two draws
    EXPECT_EQ(SpinParams.RotCenX, static_cast<float>((expected.Next() % 33333) *
                                                      double{static_cast<float>(1.0 / 33333.0)}));
    expected.Next();
    EXPECT_EQ(g_random.Next(), expected.Next());
}

}  // namespace
