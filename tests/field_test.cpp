#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "dialog_fixture.h"
#include "field/number_text.h"

namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

double Length(const Spinner& cell) { return std::hypot(double{cell.velX}, double{cell.velY}); }

// The angle by which a vector turned, in (-pi, pi].
double TurnAngle(float x0, float y0, const Spinner& after)
{
    return std::remainder(std::atan2(after.velY, after.velX) - std::atan2(y0, x0), 2 * M_PI);
}

// ---------------------------------------------------------------------------------------
// Reading and writing numbers

TEST(NumberText, ReadsDecimalPrefixOnly)
{
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"", 0.0},           {"abc", 0.0},         {".7", 0.7},         {"-.1", -0.1},
        {"  +2.5xyz", 2.5},  {"1e3", 1000.0},      {"1e", 1.0},         {"1e+", 1.0},
        {"2E-2", 0.02},      {".", 0.0},           {"-", 0.0},          {"e5", 0.0},
        {"nan", 0.0},        {"inf", 0.0},         {"-infinity", 0.0},  {"0x10", 0.0},
        {"1e999", kFloatMax}, {"-1e999", -kFloatMax}, {"1e-999", 0.0},  {"1e39", kFloatMax},
        {"0.00000000000000000000000000000000000000000000000000001e400", kFloatMax},
        {"123456789012345678901234567890123456789012345678901234567890", kFloatMax},
        {"\t\n 7", 7.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadDecimal(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(NumberText, ReadsIntegerPrefixWithSaturation)
{
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"", 0},
        {"11", 11},
        {" -5x", -5},
        {"+7", 7},
        {"- 7", 0},
        {"0x10", 0},
        {"2000000000", 2000000000},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999", -2147483647 - 1},
        {"123456789012345678901234567890123456789012345678901234567890", 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadInteger(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(NumberText, FixedTextIsLocaleFree)
{
    // A locale with a decimal comma must not change what is read or written.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    const char* applied = nullptr;
    for (const char* name : names) {
        if ((applied = std::setlocale(LC_ALL, name)) != nullptr) {
            break;
        }
    }
    if (!applied) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    EXPECT_EQ(ReadDecimal("0.5"), 0.5);
    EXPECT_EQ(FormatFixed(0.5, 6), "0.500000");
    EXPECT_EQ(FormatFloatFixed6(-1.0f).View(), "-1.000000");
    std::setlocale(LC_ALL, "C");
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
        EXPECT_EQ(grid.cells[k].col, expected[k][0]) << k;
        EXPECT_EQ(grid.cells[k].row, expected[k][1]) << k;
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

// ---------------------------------------------------------------------------------------
// Start-up and the grid handlers

using FieldHandlers = DialogTest;

TEST_F(FieldHandlers, StartUpGivesElevenByElevenDefaultVectors)
{
    CTorvelleDlg& d = Start();
    ASSERT_EQ(d.m_grid.across, 11);
    ASSERT_EQ(d.m_grid.down, 11);
    for (int k = 0; k < 121; ++k) {
        EXPECT_NEAR(d.m_grid.cells[k].velX, 0.68641, 5e-6);
        EXPECT_NEAR(d.m_grid.cells[k].velY, 0.13728, 5e-6);
        EXPECT_EQ(d.m_grid.cells[k].velX, d.m_grid.cells[0].velX);
    }
    EXPECT_FLOAT_EQ(SpinParams.Len, 0.7f);
    EXPECT_FLOAT_EQ(SpinParams.RotRad, 0.001f);
    EXPECT_FLOAT_EQ(SpinParams.RotOff, -0.1f);
    EXPECT_FLOAT_EQ(SpinParams.RotFac, 1.0f);
    EXPECT_EQ(d.m_reversePeriod, 0);
    EXPECT_EQ(d.m_recenterPeriod, 0);
    EXPECT_EQ(d.m_speed, 1.0f);
}

TEST_F(FieldHandlers, ResetModesGiveTheirVectors)
{
    CTorvelleDlg& d = Start();
    d.m_btnModeUp->Click();  // mode 1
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
    d.m_btnModeUp->Click();  // mode 2: one draw per cell, in cell order
    EXPECT_EQ(SpinParams.ResetMode, 2);
    EXPECT_EQ(g_random.Next(), expectedAfter.Next());
    EXPECT_NEAR(Length(Cell(3, 8)), Length(radial), 1e-6);
    EXPECT_NE(Cell(3, 8).velX, radial.velX);
    EXPECT_EQ(Cell(5, 5).velX, 0.0f);
    EXPECT_EQ(Cell(5, 5).velY, 0.0f);

    d.m_btnModeUp->Click();  // stays at 2
    EXPECT_EQ(SpinParams.ResetMode, 2);
    d.m_btnModeDown->Click();
    d.m_btnModeDown->Click();
    d.m_btnModeDown->Click();
    EXPECT_EQ(SpinParams.ResetMode, 0);
    EXPECT_NEAR(Cell(5, 5).velX, 0.68641, 5e-6);
}

TEST_F(FieldHandlers, OutOfRangeModesResetLikeModeZero)
{
    CTorvelleDlg& d = Start();
    SpinParams.ResetMode = 7;
    d.m_btnModeUp->Click();
    EXPECT_EQ(SpinParams.ResetMode, 7);
    EXPECT_NEAR(Cell(5, 5).velX, 0.68641, 5e-6);
    d.m_btnModeDown->Click();
    EXPECT_EQ(SpinParams.ResetMode, 6);

    SpinParams.ResetMode = -1;
    d.m_btnModeDown->Click();
    EXPECT_EQ(SpinParams.ResetMode, -1);
    d.m_btnModeUp->Click();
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
        d.m_editLen->SetText(".7");
        SpinParams.RotCenX = 0.1f;
        d.m_reverseCountdown = 99;
        d.m_editLen->SetText(c.text);
        EXPECT_EQ(SpinParams.Len, c.len) << '"' << c.text << '"';
        EXPECT_EQ(SpinParams.RotCenX, 0.5f);
        EXPECT_EQ(d.m_reverseCountdown, 0);
        if (c.len < 0) {
            // A negative length turns every vector round.
            EXPECT_NEAR(Cell(2, 2).velX, -0.5 * 0.98058, 5e-6);
            EXPECT_NEAR(Length(Cell(2, 2)), 0.5, 1e-6);
        }
    }
}

TEST_F(FieldHandlers, GridChangeWithNegativeLengthReversesTwice)
{
    CTorvelleDlg& d = Start();
    d.m_editLen->SetText("-0.5");
    d.m_editAcross->SetText("11");
    EXPECT_NEAR(Cell(4, 4).velX, 0.5 * 0.98058, 5e-6);
    EXPECT_NEAR(Cell(4, 4).velY, 0.5 * 0.19612, 5e-6);
}

TEST_F(FieldHandlers, GridBoxesTakeAnyTextSafely)
{
    CTorvelleDlg& d = Start();
    const struct {
        const char* across;
        const char* down;
        int64_t cells;
    } cases[] = {
        {"2000000000", "2000000000", 0}, {"100000", "100000", 0}, {"-5", "7", 0},
        {"", "", 0},                     {"3", "2", 6},           {"60", "x", 0},
    };
    for (const auto& c : cases) {
        d.m_editAcross->SetText(c.across);
        d.m_editDown->SetText(c.down);
        EXPECT_EQ(d.m_grid.CellCount(), c.cells) << c.across << " x " << c.down;
        d.StepFrame();
    }
}

// ---------------------------------------------------------------------------------------
// The frame step, timers and playback

TEST_F(FieldHandlers, SpeedLawTurnsByDistance)
{
    CTorvelleDlg& d = Start();
    const Spinner atCentre = Cell(5, 5);
    const Spinner atFive = Cell(10, 5);
    d.StepFrame();
    EXPECT_NEAR(TurnAngle(atCentre.velX, atCentre.velY, Cell(5, 5)), -0.1, 1e-6);
    EXPECT_NEAR(TurnAngle(atFive.velX, atFive.velY, Cell(10, 5)), -0.095, 1e-6);

    // Backwards at speed -1, and standing still at speed 0.
    d.m_btnRewind->Click();
    const Spinner before = Cell(5, 5);
    d.StepFrame();
    EXPECT_NEAR(TurnAngle(before.velX, before.velY, Cell(5, 5)), 0.1, 1e-6);
    d.m_btnPause->Click();
    const Spinner paused = Cell(5, 5);
    d.StepFrame();
    EXPECT_EQ(Cell(5, 5).velX, paused.velX);
    EXPECT_EQ(SpinParams.RotFac, 1.0f);
}

TEST_F(FieldHandlers, StepUsesSinglePrecisionSineAndDoubleCosine)
{
    CTorvelleDlg& d = Start();
    const Spinner before = Cell(0, 0);
    d.StepFrame();
    const double dx = 0.5 - 11 * 0.5, dy = 0.5 - 11 * 0.5;
    const double theta = (std::sqrt(dx * dx + dy * dy) * double{0.001f} + double{-0.1f}) * 1.0;
    const double sn = static_cast<float>(std::sin(theta));
    const double cs = std::cos(theta);
    EXPECT_EQ(Cell(0, 0).velX, static_cast<float>(before.velX * cs - before.velY * sn));
    EXPECT_EQ(Cell(0, 0).velY, static_cast<float>(before.velY * cs + before.velX * sn));
}

// Frames on which the reversal fires (1-based) during `frames` frames.
std::vector<int> ReversalFrames(CTorvelleDlg& d, int frames)
{
    std::vector<int> fired;
    for (int i = 1; i <= frames; ++i) {
        const float before = SpinParams.RotFac;
        d.StepFrame();
        if (SpinParams.RotFac != before) {
            fired.push_back(i);
        }
    }
    return fired;
}

TEST_F(FieldHandlers, ReversalTimerRhythm)
{
    CTorvelleDlg& d = Start();
    d.m_editReverse->SetText("1");
    EXPECT_EQ(ReversalFrames(d, 6), (std::vector<int>{1, 3, 5}));

    d.m_editReverse->SetText("");
    for (char c : std::string("100")) {
        d.m_editReverse->Type(c);
    }
    EXPECT_EQ(d.m_reversePeriod, 100);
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
    CTorvelleDlg& d = Start();
    for (const auto& c : cases) {
        d.m_editRotFac->SetText(c.typed);
        d.m_editReverse->SetText("1");
        d.StepFrame();
        EXPECT_EQ(d.m_editRotFac->GetText(), c.shown) << c.typed;
        EXPECT_EQ(SpinParams.RotFac, c.rotFac) << c.typed;
    }
}

TEST_F(FieldHandlers, PlaybackButtons)
{
    CTorvelleDlg& d = Start();
    const struct {
        Control* button;
        float speed;
        float paused;
    } steps[] = {
        {d.m_btnFastForward, 3, 0}, {d.m_btnPause, 0, 3},       {d.m_btnPause, 3, 0},
        {d.m_btnPause, 0, 3},       {d.m_btnFastForward, 2, 0}, {d.m_btnPause, 0, 2},
        {d.m_btnRewind, -1, 0},     {d.m_btnFastRewind, -3, 0}, {d.m_btnForward, 1, 0},
        {d.m_btnPause, 0, 1},       {d.m_btnFastForward, 2, 0}, {d.m_btnFastRewind, 0, 0},
        {d.m_btnPause, 0, 0},       {d.m_btnPause, 0, 0},       {d.m_btnFastRewind, -2, 0},
    };
    int i = 0;
    for (const auto& s : steps) {
        s.button->Click();
        EXPECT_EQ(d.m_speed, s.speed) << "step " << i;
        EXPECT_EQ(d.m_pausedSpeed, s.paused) << "step " << i;
        ++i;
    }
}

TEST_F(FieldHandlers, TimersKeepFiringWhilePaused)
{
    CTorvelleDlg& d = Start();
    d.m_editReverse->SetText("2");
    d.m_editRecenter->SetText("2");
    d.m_btnPause->Click();
    const Spinner before = Cell(3, 3);
    EXPECT_EQ(ReversalFrames(d, 7), (std::vector<int>{2, 5}));
    EXPECT_EQ(d.m_editRotFac->GetText(), "1.000000");
    EXPECT_NE(SpinParams.RotCenX, 0.5f);
    EXPECT_EQ(Cell(3, 3).velX, before.velX);
    EXPECT_EQ(Cell(3, 3).velY, before.velY);
}

TEST_F(FieldHandlers, PeriodChangesRestartBothCountdowns)
{
    CTorvelleDlg& d = Start();
    d.m_editReverse->SetText("10");
    d.m_editRecenter->SetText("7");
    EXPECT_EQ(d.m_reverseCountdown, 5);
    EXPECT_EQ(d.m_recenterCountdown, 3);
    d.StepFrame();
    d.m_editReverse->SetText("10");
    EXPECT_EQ(d.m_recenterCountdown, 3);
    d.m_editReverse->SetText("-4");
    EXPECT_EQ(d.m_reverseCountdown, -2);
    d.StepFrame();
    EXPECT_EQ(d.m_reverseCountdown, -2);  // a timer that is off does not count
}

TEST_F(FieldHandlers, RecentredPositionsLieOnTheDrawGrid)
{
    CTorvelleDlg& d = Start();
    d.m_editRecenter->SetText("1");
    const double step = static_cast<float>(1.0 / 33333.0);
    for (int i = 0; i < 400; ++i) {
        d.StepFrame();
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
    CTorvelleDlg& d = Start();
    SharedRandom expected;
    d.m_editRecenter->SetText("1");
    d.StepFrame();  // fires on the first frame: two draws
    EXPECT_EQ(SpinParams.RotCenX, static_cast<float>((expected.Next() % 33333) *
                                                      double{static_cast<float>(1.0 / 33333.0)}));
    expected.Next();
    EXPECT_EQ(g_random.Next(), expected.Next());
}

}  // namespace
