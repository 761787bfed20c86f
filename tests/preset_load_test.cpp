#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dialog_fixture.h"

namespace {

std::string Repeat(std::string_view text, size_t times)
{
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) {
        out.append(text);
    }
    return out;
}

// The preset put into the panel by hand, one line at a time in file order, as a person would
// with the file beside the window: each text into its box, whose handler does all its grid
// work at once, each check state into its box, the mode, the centre and the vectors directly.
// What the panel's own load must end with, however it gets there. Keys match in any letter
// case; comments, blank lines and lines of one word are skipped; the cases' numbers are plain
// decimals, which strtod and atoi read as the panel does.
void ApplyLineByLine(CTorvelleDlg& d, const std::string& text)
{
    const std::map<std::string, int> boxes = {
        {"w", IDC_ACROSS},        {"h", IDC_DOWN},          {"len", IDC_LEN},
        {"rotrad", IDC_ROTRAD},   {"rotoff", IDC_ROTOFF},   {"rotfac", IDC_ROTFAC},
        {"reverse", IDC_REVERSE}, {"recenter", IDC_RECENTER},
    };
    const std::map<std::string, int> checks = {
        {"drawdot", IDC_DOT},
        {"drawdash", IDC_DASH},
        {"drawtail", IDC_TAIL},
        {"drawcross", IDC_CROSS},
    };
    SpinnerGrid& grid = DialogInternals::Grid(d);
    const auto decimal = [](const std::string& word) {
        return static_cast<float>(std::strtod(word.c_str(), nullptr));
    };

    // A load starts in mode 0 with the centre in the middle and both timers off.
    SpinParams.ResetMode = 0;
    SpinParams.RotCenX = 0.5f;
    SpinParams.RotCenY = 0.5f;
    d.Send(input::SetText{IDC_REVERSE, "0"});
    d.Send(input::SetText{IDC_RECENTER, "0"});
    int64_t filled = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        std::string value;
        std::string second;
        if (!(words >> key >> value) || key[0] == '#') {
            continue;
        }
        words >> second;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (const auto box = boxes.find(key); box != boxes.end()) {
            d.Send(input::SetText{box->second, value});
        } else if (const auto check = checks.find(key); check != checks.end()) {
            d.Send(input::SetCheck{check->second, std::atoi(value.c_str())});
        } else if (key == "resetmode") {
            SpinParams.ResetMode = std::atoi(value.c_str());
        } else if (key == "rotcenx") {
            SpinParams.RotCenX = decimal(value);
        } else if (key == "rotceny") {
            SpinParams.RotCenY = decimal(value);
        } else if (key == "vel" && filled < grid.CellCount()) {
            grid.cells[filled++] = Spinner{decimal(value), decimal(second)};
        }
    }
    DialogInternals::ReadDrawFlags(d);
}

// Everything a load can change, floats as bits.
struct LoadOutcome {
    std::vector<std::string> texts;
    std::vector<int> checks;
    std::vector<uint32_t> params;
    std::vector<int32_t> timers;
    int32_t across = 0;
    int32_t down = 0;
    int64_t cellCount = 0;
    std::vector<uint32_t> cellBits;
    SharedRandom random;
};

LoadOutcome Capture(const CTorvelleDlg& d)
{
    LoadOutcome out;
    for (int id : {IDC_ACROSS, IDC_DOWN, IDC_LEN, IDC_ROTRAD, IDC_ROTOFF, IDC_ROTFAC,
                   IDC_REVERSE, IDC_RECENTER, IDC_SLOT}) {
        out.texts.push_back(d.FindControl(id)->GetText());
    }
    for (int id : {IDC_DOT, IDC_DASH, IDC_TAIL, IDC_CROSS}) {
        out.checks.push_back(d.FindControl(id)->GetCheck());
    }
    const SpinParamBlock& p = SpinParams;
    for (float v : {p.RotCenX, p.RotCenY, p.Len, p.RotRad, p.RotOff, p.RotFac}) {
        out.params.push_back(std::bit_cast<uint32_t>(v));
    }
    out.params.insert(out.params.end(), {static_cast<uint32_t>(p.ResetMode), p.DrawDot, p.DrawDash,
                                         p.DrawTail, p.DrawCross});
    const StateView state(d);
    out.timers = {state.ReversePeriod(), state.ReverseCountdown(), state.RecenterPeriod(),
                  state.RecenterCountdown()};
    out.across = state.Across();
    out.down = state.Down();
    out.cellCount = state.CellCount();
    for (int64_t i = 0; i < out.cellCount; ++i) {
        const CellState c = state.Cell(i);
        out.cellBits.insert(out.cellBits.end(),
                            {std::bit_cast<uint32_t>(c.velX), std::bit_cast<uint32_t>(c.velY)});
    }
    out.random = g_random;
    return out;
}

enum class Before { StartUp, ModeTwoCentreMovedTimersOn };

struct LoadCase {
    const char* name;
    Before before;
    std::string text;
};

class PresetLoad : public DialogTest {
protected:
    // A fresh process and window, then the preset through the panel's load, or put in by hand
    // line by line.
    LoadOutcome Load(const LoadCase& c, bool immediate)
    {
        dlg.reset();
        SpinParams = SpinParamBlock{};
        g_random.Restart();
        CTorvelleDlg& d = Start();
        if (c.before == Before::ModeTwoCentreMovedTimersOn) {
            Click(IDC_MODE_UP);
            Click(IDC_MODE_UP);
            SpinParams.RotCenX = 0.2f;
            SetText(IDC_REVERSE, "30");
            SetText(IDC_RECENTER, "41");
        }
        if (immediate) {
            ApplyLineByLine(d, c.text);
        } else {
            WriteFile("7.torvelle", c.text);
            LoadSettings("7");
        }
        return Capture(d);
    }

    // Seconds the panel's load of `text` takes, the best of `tries`.
    double LoadSeconds(const std::string& text, int tries)
    {
        WriteFile("7.torvelle", text);
        double best = 1e9;
        for (int i = 0; i < tries; ++i) {
            const auto start = std::chrono::steady_clock::now();
            LoadSettings("7");
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
        }
        return best;
    }
};

TEST_F(PresetLoad, EndsExactlyAsTheHandlersOneByOne)
{
    const LoadCase cases[] = {
        {"mode 0, sizes that change and that do not", Before::StartUp,
         "W 7\nH 5\nLen 0.3\nW 7\nH 6\nH 6\nLen .3\n"},
        {"mode 1, the centre moved between sizes and lengths", Before::StartUp,
         "ResetMode 1\nRotCenX 0.2\nW 9\nRotCenY 0.9\nH 8\nLen -0.45\nLen -0.45\nRotCenX 0.3\n"
         "RotCenY 0.05\nW 9\nLen 2\nLen 2\nLen 2\nRotCenX 0.7\nRotCenY 0.1\n"},
        {"mode 2, sizes that change and that do not", Before::StartUp,
         "ResetMode 2\nW 6\nH 5\nW 6\nLen .33\nH 4\nLen .33\nLen 0.0001\nRotCenX .1\nH 4\n"},
        {"Vel lines between resets and lengths", Before::StartUp,
         "ResetMode 2\nW 4\nH 3\nVel 1 2\nVel 3 4\nLen 0.5\nVel 5 6\nLen 0.5\nLen 0.8\nVel 0 0\n"
         "Vel x y\nW 4\nVel 7 8\nLen 2\nVel 9 9\nLen 2\nLen -1\nVel .5 .5\n"},
        {"more Vel lines than cells, then more cells", Before::StartUp,
         "W 2\nH 2\nVel 1 1\nVel 2 2\nVel 3 3\nVel 4 4\nVel 5 5\nH 3\nVel 6 6\nVel 7 7\nLen .2\n"},
        {"a refused size between", Before::StartUp,
         "ResetMode 2\nW 3\nH 2\nVel 1 1\nW 5000\nH 5000\nLen .4\nVel 2 2\nW 3\nH 2\nVel 3 3\n"
         "H 2\n"},
        {"zero and negative counts", Before::StartUp,
         "ResetMode 1\nW -3\nH 5\nLen .2\nW 0\nH 0\nVel 1 1\nW 2\nH 2\n"},
        {"lengths only, on the field from before the load", Before::ModeTwoCentreMovedTimersOn,
         "Len 0.9\nLen 0.9\nLen -0.3\nVel 1 1\nLen -0.3\nLen -0.3\nRotCenX 0.25\n"},
        {"runs of one length", Before::StartUp,
         "ResetMode 1\nW 9\nH 9\n" + Repeat("Len 0.7\n", 40) + Repeat("Len -0.35\n", 41)},
        {"a whole preset as the writer lays it out", Before::StartUp,
         "# Torvelle settings file\n\n           ResetMode          2\n                   W"
         "          5\n                   H          4\n                 Len        1.5\n"
         "              RotRad        .01\n              RotOff         .2\n              RotFac"
         "         -2\n             Reverse         30\n            Recenter         40\n"
         "             DrawDot          0\n            DrawDash          1\n"
         "             RotCenX   0.312500\n             RotCenY   0.123457\n\n"
         "# Phase/Velocity info:\n" + Repeat("Vel    0.25   -1.00\n", 20)},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadOutcome immediate = Load(c, true);
        const LoadOutcome fast = Load(c, false);
        EXPECT_EQ(fast.texts, immediate.texts);
        EXPECT_EQ(fast.checks, immediate.checks);
        EXPECT_EQ(fast.params, immediate.params);
        EXPECT_EQ(fast.timers, immediate.timers);
        EXPECT_EQ(fast.across, immediate.across);
        EXPECT_EQ(fast.down, immediate.down);
        EXPECT_EQ(fast.cellCount, immediate.cellCount);
        EXPECT_EQ(fast.cellBits, immediate.cellBits);
        EXPECT_TRUE(fast.random == immediate.random);
    }
}

TEST_F(PresetLoad, StartUpPresetEndsAsTheHandlersOneByOne)
{
    const LoadCase c = {"start-up", Before::StartUp,
                        "ResetMode 2\nW 6\nH 5\nLen .4\nVel 1 1\nLen .3\nRotCenX .9\n"};
    const LoadOutcome immediate = Load(c, true);
    dlg.reset();
    SpinParams = SpinParamBlock{};
    g_random.Restart();
    WriteFile("0.torvelle", c.text);
    const LoadOutcome fast = Capture(Start());
    EXPECT_EQ(fast.texts, immediate.texts);
    EXPECT_EQ(fast.params, immediate.params);
    EXPECT_EQ(fast.cellBits, immediate.cellBits);
    EXPECT_TRUE(fast.random == immediate.random);
}

// The bounds leave room for sanitizers and a busy machine; without deferral the first file
// took minutes.
TEST_F(PresetLoad, ManyLargeSizeChangesCostOneField)
{
    Start();
    EXPECT_LT(LoadSeconds(Repeat("W 4096\nH 4096\n", 500), 1), 20.0);
    ASSERT_EQ(Grid().CellCount(), int64_t{4096} * 4096);

    // Every cell holds the default vector reset and scaled to the length, as one cell would.
    SpinnerGrid one;
    one.Resize(1, 1);
    one.Reset(0.5f, 0.1f);
    one.ScaleTo(SpinParams.Len);
    EXPECT_EQ(Grid().PlaceOf(Grid().CellCount() - 1).col, 4095);
    EXPECT_EQ(Grid().PlaceOf(Grid().CellCount() - 1).row, 4095);
    for (int64_t i = 0; i < Grid().CellCount(); ++i) {
        const Spinner& c = Grid().cells[i];
        if (c.velX != one.cells[0].velX || c.velY != one.cells[0].velY) {
            ADD_FAILURE() << "cell " << i;
            break;
        }
    }
}

TEST_F(PresetLoad, AMegabyteOfSizeLinesCostsLittleMoreThanOtherLines)
{
    // The same number of lines that run a handler without touching the grid sets the scale.
    Start();
    const size_t lines = (1 << 20) / 5;
    const double sizes = LoadSeconds(Repeat("W 11\n", lines), 3);
    const double others = LoadSeconds(Repeat("RotRad 11\n", lines), 3);
    EXPECT_LT(sizes, 10.0);
    EXPECT_LT(sizes, 4 * others + 0.05) << sizes << " s against " << others << " s";
}

}  // namespace
