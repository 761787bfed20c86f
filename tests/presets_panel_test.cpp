#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <ostream>
#include <cmath>
#include <string>
#include <vector>

#include "startup_preset.h"
#include "dialog_fixture.h"
#include "field/number_text.h"
#include "field/spin_params.h"
#include "presets/settings_keys.h"

namespace fs = std::filesystem;

namespace {

// Records the notices the window shows; everything else a display does is ignored.
class RecordingHost final : public NullHost {
public:
    // Caption and text are joined with " | " into one string, so a single comparison checks both
    // parts and the number of notices.
    void ShowMessageBox(std::string_view caption, std::string_view text) override
    {
        // The views are copied into owned strings because the memory behind them need not outlive
        // this call.
        messages.push_back(std::string(caption) + " | " + std::string(text));
    }

    std::vector<std::string> messages;
};

// The panel as a preset sees it.
struct PanelState {
    // Texts follow the order of kBoxes. Tests rely on it when they compare only the first six
    // entries and leave out Reverse and Recenter.
    std::vector<std::string> texts;
    std::vector<int> checks;
    // The flags are kept apart from the check states because the two can differ: setting a box
    // with SetCheck leaves its flag alone until a load reads the boxes again.
    std::vector<uint8_t> flags;
    int32_t resetMode;
    float rotCenX;
    float rotCenY;
    // One pair per cell in index order, so the size is also the cell count at the time of the
    // capture.
    std::vector<std::pair<float, float>> velocities;
};

class PresetPanelTest : public DialogTest {
protected:
    static constexpr int kBoxes[] = {IDC_ACROSS, IDC_DOWN,   IDC_LEN,     IDC_ROTRAD,
                                     IDC_ROTOFF, IDC_ROTFAC, IDC_REVERSE, IDC_RECENTER};
    static constexpr int kChecks[] = {IDC_DOT, IDC_DASH, IDC_TAIL, IDC_CROSS};

    // The result is a copy that holds nothing of the window, so it stays valid after later loads.
    // Check boxes and flags are both listed as dot, dash, tail, cross; a test that spells out
    // flags, such as {1, 0, 0, 1}, depends on that order.
    PanelState Capture() const
    {
        PanelState state;
        for (int id : kBoxes) {
            state.texts.push_back(Text(id));
        }
        for (int id : kChecks) {
            state.checks.push_back(CheckOf(id));
        }
        state.flags = {SpinParams.DrawDot, SpinParams.DrawDash, SpinParams.DrawTail,
                       SpinParams.DrawCross};
        state.resetMode = SpinParams.ResetMode;
        state.rotCenX = SpinParams.RotCenX;
        state.rotCenY = SpinParams.RotCenY;
        for (int64_t i = 0; i < Grid().CellCount(); ++i) {
            state.velocities.emplace_back(Grid().cells[i].velX, Grid().cells[i].velY);
        }
        return state;
    }

    // A panel that differs from the start-up one in every value a preset holds.
    void ChangeEverything()
    {
        Click(IDC_MODE_UP);  // reset mode 1 before the size changes, so the resets use it
        SetText(IDC_ACROSS, "5");
        SetText(IDC_DOWN, "4");
        SetText(IDC_LEN, "1.5");
        SetText(IDC_ROTRAD, ".01");
        SetText(IDC_ROTOFF, ".2");
        SetText(IDC_ROTFAC, "-2");
        SetText(IDC_REVERSE, "30");
        SetText(IDC_RECENTER, "40");
        // Clicks toggle. Dot and Cross start clear and Dash starts set, so the flags end as {1, 0,
        // 0, 1} with Tail untouched.
        Click(IDC_DOT);
        Click(IDC_DASH);
        Click(IDC_CROSS);
        // The centre is written straight into the shared block. 0.3125 survives six decimals
        // exactly, while 0.123456789 is stored as 0.123457, which makes the rounding of the file
        // visible.
        SpinParams.RotCenX = 0.3125f;
        SpinParams.RotCenY = 0.123456789f;
        // Stepping moves the vectors away from their reset values, so a load that merely reset the
        // grid would not match the saved cells.
        for (int i = 0; i < 7; ++i) {
            StepFrame();
        }
    }

    // Compares floats exactly against cell 0. The loop starts at 1, so a grid of no cells or one
    // cell gives true without reading a cell.
    bool AllCellsEqual() const
    {
        const SpinnerGrid& grid = Grid();
        for (int64_t i = 1; i < grid.CellCount(); ++i) {
            if (grid.cells[i].velX != grid.cells[0].velX ||
                grid.cells[i].velY != grid.cells[0].velY) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(PresetPanelTest, StoreOverWritesTheStartupStateToSlot0)
{
    Start();
    Click(IDC_STORE_OVER);
    const std::string text = ReadFile("0.torvelle");
    // rfind with position 0 can match only at the start, so this asks whether the file begins with
    // the key lines.
    ASSERT_EQ(text.rfind(kStartupKeyLines, 0), 0u) << text;
    const std::vector<std::string> lines = SplitLines(text);
    // 18 key lines, then a blank line and the heading, then one Vel line for each of the 11 x 11 =
    // 121 cells.
    ASSERT_EQ(lines.size(), 18u + 2u + 121u);
    EXPECT_EQ(lines[18], "");
    EXPECT_EQ(lines[19], "# Phase/Velocity info:");
    // A fresh reset in mode 0 gives every cell the same vector of length 0.7.
    EXPECT_EQ(lines[20], "Vel    0.69    0.14");
    EXPECT_EQ(std::count(lines.begin() + 20, lines.end(), lines[20]), 121);

    // This click turns phase storing off, and the next store must then write the key lines alone,
    // without even the blank line and the heading.
    Click(IDC_PHASE);
    ASSERT_FALSE(State().StorePhase());
    Click(IDC_STORE_OVER);
    EXPECT_EQ(ReadFile("0.torvelle"), kStartupKeyLines);

    // Check states are written masked with 3.
    SetCheck(IDC_DASH, 4);
    SetCheck(IDC_CROSS, 7);
    Click(IDC_STORE_OVER);
    const std::vector<std::string> masked = SplitLines(ReadFile("0.torvelle"));
    ASSERT_EQ(masked.size(), 18u);
    EXPECT_EQ(masked[13], "            DrawDash          0");
    EXPECT_EQ(masked[15], "           DrawCross          3");
}

TEST_F(PresetPanelTest, LoadRestoresTheSavedPanelIntoAChangedOne)
{
    Start();
    ChangeEverything();
    const PanelState saved = Capture();
    SaveSettings("3");

    // Another panel: the start-up values again, then other boxes and vectors.
    Click(IDC_MODE_DOWN);
    // Across becomes 11 while Down stays 4, so the grid has 44 cells here and the load has to
    // bring it back to 20.
    SetText(IDC_ACROSS, "11");
    SetText(IDC_LEN, ".7");
    SetText(IDC_ROTFAC, "1.0");
    SetText(IDC_REVERSE, "0");
    // Dot goes off and Tail goes on, giving {0, 0, 1, 1}, so the load must change a flag in each
    // direction.
    Click(IDC_DOT);
    Click(IDC_TAIL);
    StepFrame();
    Click(IDC_PHASE);
    Click(IDC_FAST_FORWARD);
    SetText(IDC_SLOT, "12");
    ASSERT_NE(Capture().texts, saved.texts);

    LoadSettings("3");
    const PanelState loaded = Capture();
    EXPECT_EQ(loaded.texts, saved.texts);
    EXPECT_EQ(loaded.checks, saved.checks);
    EXPECT_EQ(loaded.flags, saved.flags);
    EXPECT_EQ(loaded.flags, (std::vector<uint8_t>{1, 0, 0, 1}));
    EXPECT_EQ(loaded.resetMode, 1);
    // The centre is stored with six decimals, so rounding can move it by up to half of the last
    // place, 5e-7.
    EXPECT_NEAR(loaded.rotCenX, saved.rotCenX, 5e-7);
    EXPECT_NEAR(loaded.rotCenY, saved.rotCenY, 5e-7);
    EXPECT_EQ(SpinParams.Len, 1.5f);
    EXPECT_EQ(SpinParams.RotFac, -2.0f);
    EXPECT_EQ(State().ReversePeriod(), 30);
    EXPECT_EQ(State().RecenterPeriod(), 40);
    ASSERT_EQ(loaded.velocities.size(), 20u);
    for (size_t i = 0; i < loaded.velocities.size(); ++i) {
        // Vel values are stored with two decimals, an error of up to 0.005; the extra 0.0001
        // leaves room for float arithmetic.
        EXPECT_NEAR(loaded.velocities[i].first, saved.velocities[i].first, 0.0051) << i;
        EXPECT_NEAR(loaded.velocities[i].second, saved.velocities[i].second, 0.0051) << i;
    }
    // Not stored in a preset.
    EXPECT_EQ(CheckOf(IDC_PHASE), 0);
    EXPECT_FALSE(State().StorePhase());
    EXPECT_EQ(State().Speed(), 3.0f);
    EXPECT_EQ(Text(IDC_SLOT), "12");
}

TEST_F(PresetPanelTest, StartupLoadsSlot0OverTheDefaults)
{
    WriteFile("0.torvelle", "W 5\nDrawDot 1\nDrawDash 0\nRecenter 9\n");
    Start();
    EXPECT_EQ(Text(IDC_ACROSS), "5");
    // The file has no H line, so the default height must survive the load.
    EXPECT_EQ(Text(IDC_DOWN), "11");
    EXPECT_EQ(Grid().across, 5);
    EXPECT_EQ(SpinParams.DrawDot, 1);
    EXPECT_EQ(SpinParams.DrawDash, 0);
    EXPECT_EQ(State().RecenterPeriod(), 9);
    EXPECT_EQ(Text(IDC_SLOT), "0");
}

TEST_F(PresetPanelTest, EveryPresetLivesInThePresetFolderAndNoneInTheCurrentDirectory)
{
    // A start-up preset in each place: only the folder's is loaded.
    WriteFile("0.torvelle", "W 4\n");
    for (const char* folder : {"presets/", "presets"}) {
        SCOPED_TRACE(folder);
        // The folder is rebuilt for each spelling, with and without the closing slash, because the
        // pass before leaves 1.torvelle behind and Store New would then pick another slot.
        fs::remove_all("presets");
        fs::create_directory("presets");
        WriteFile("presets/0.torvelle", "W 6\n");
        WriteFile("presets/5.torvelle", "W 5\n");
        SetPresetFolder(folder);
        Start();
        EXPECT_EQ(Text(IDC_ACROSS), "6");

        Click(IDC_NEXT_SLOT);
        EXPECT_EQ(Text(IDC_SLOT), "5");
        EXPECT_EQ(Text(IDC_ACROSS), "5");
        // Slot 1 is the lowest free one although slot 5 is shown. Deleting it frees the number, so
        // the next Store New takes 1 again and the one after that takes 2.
        Click(IDC_STORE_NEW);
        EXPECT_EQ(Text(IDC_SLOT), "1");
        Click(IDC_STORE_OVER);
        Click(IDC_DELETE_SLOT);
        Click(IDC_STORE_NEW);
        EXPECT_EQ(Text(IDC_SLOT), "1");
        Click(IDC_STORE_NEW);
        EXPECT_EQ(Text(IDC_SLOT), "2");
        Click(IDC_DELETE_SLOT);

        std::vector<std::string> inFolder;
        for (const auto& entry : fs::directory_iterator("presets")) {
            inFolder.push_back(entry.path().filename().string());
        }
        std::sort(inFolder.begin(), inFolder.end());
        EXPECT_EQ(inFolder, (std::vector<std::string>{"0.torvelle", "1.torvelle", "5.torvelle"}));
        EXPECT_FALSE(fs::exists("1.torvelle"));
        // The file in the current directory was neither loaded nor overwritten, even though it has
        // the name of a slot.
        EXPECT_EQ(ReadFile("0.torvelle"), "W 4\n");
    }
}

TEST_F(PresetPanelTest, FileOfOnlyCommentsRunsTheResetBeforeReading)
{
    Start();
    Click(IDC_MODE_UP);
    Click(IDC_MODE_UP);
    SetText(IDC_REVERSE, "10");
    SetText(IDC_RECENTER, "20");
    SpinParams.RotCenX = 0.1f;
    SpinParams.RotCenY = 0.2f;
    // The boxes only, against their flags (Dash set, the others clear); a state of 2 counts
    // as set.
    SetCheck(IDC_DOT, 1);
    SetCheck(IDC_DASH, 0);
    SetCheck(IDC_TAIL, 2);
    SetCheck(IDC_CROSS, 3);
    ASSERT_EQ(Capture().flags, (std::vector<uint8_t>{0, 1, 0, 0}));
    StepFrame();
    const PanelState before = Capture();

    WriteFile("1.torvelle", "# nothing here\n\n   \n#W 3\n");
    LoadSettings("1");
    EXPECT_EQ(SpinParams.ResetMode, 0);
    EXPECT_EQ(SpinParams.RotCenX, 0.5f);
    EXPECT_EQ(SpinParams.RotCenY, 0.5f);
    EXPECT_EQ(Text(IDC_REVERSE), "0");
    EXPECT_EQ(Text(IDC_RECENTER), "0");
    EXPECT_EQ(State().ReversePeriod(), 0);
    EXPECT_EQ(State().RecenterPeriod(), 0);
    EXPECT_EQ(Capture().flags, (std::vector<uint8_t>{1, 0, 1, 1}));
    const PanelState after = Capture();
    // No size or length line was read, so the vectors must be the ones from before the load. The
    // reset at the start of a load covers the mode, the centre and the two timers, not the cells.
    EXPECT_EQ(after.velocities, before.velocities);
    // Only the first six boxes are compared, since Reverse and Recenter were just set to "0" by
    // the load.
    EXPECT_EQ(std::vector<std::string>(after.texts.begin(), after.texts.begin() + 6),
              std::vector<std::string>(before.texts.begin(), before.texts.begin() + 6));

    // A file that cannot be opened changes nothing at all, not even the reset.
    SetText(IDC_REVERSE, "10");
    LoadSettings("2");
    EXPECT_EQ(Text(IDC_REVERSE), "10");
}

TEST_F(PresetPanelTest, UnchangedSizeStillResetsAndVelLinesOverwriteTheReset)
{
    Start();
    for (int i = 0; i < 5; ++i) {
        StepFrame();
    }
    // Guards the test itself: if the cells were still equal here, the check after the load would
    // prove nothing.
    ASSERT_FALSE(AllCellsEqual());
    WriteFile("4.torvelle", "W 11\nH 11\n");
    LoadSettings("4");
    EXPECT_TRUE(AllCellsEqual());
    EXPECT_NEAR(std::hypot(Grid().cells[0].velX, Grid().cells[0].velY), 0.7, 1e-6);

    // The last line has no newline on purpose, and its vector must still be read.
    WriteFile("5.torvelle", "W 11\nH 11\nVel 1 2\nVel -3 4");
    LoadSettings("5");
    EXPECT_EQ(Grid().cells[0].velX, 1.0f);
    EXPECT_EQ(Grid().cells[0].velY, 2.0f);
    EXPECT_EQ(Grid().cells[1].velX, -3.0f);
    EXPECT_EQ(Grid().cells[1].velY, 4.0f);
    // Two Vel lines fill cells 0 and 1. The cells after them keep the vector of the reset that the
    // size lines caused.
    EXPECT_EQ(Grid().cells[2].velX, Grid().cells[120].velX);
}

TEST_F(PresetPanelTest, TextValuesGoIntoTheBoxesAsTheyStand)
{
    Start();
    // A value that is no number: the box shows it and its handler reads 0.
    WriteFile("6.torvelle", "W abc\n");
    LoadSettings("6");
    EXPECT_EQ(Text(IDC_ACROSS), "abc");
    EXPECT_EQ(Grid().across, 0);
    EXPECT_EQ(Grid().CellCount(), 0);
    // Vel lines on a grid without cells are ignored.
    WriteFile("7.torvelle", "W 0\nVel 1 1\n");
    LoadSettings("7");
    EXPECT_EQ(Grid().CellCount(), 0);

    // An empty box is saved as the value it reads as, so loading it gives that value back.
    SetText(IDC_ACROSS, "11");
    SetText(IDC_LEN, "");
    SaveSettings("8");
    SetText(IDC_LEN, "2");
    LoadSettings("8");
    EXPECT_EQ(Text(IDC_LEN), "0");
    EXPECT_EQ(Text(IDC_ACROSS), "11");
}

// What the panel reads from its boxes; a preset must give back every one of them.
struct BoxValues {
    int32_t across, down, reversePeriod, recenterPeriod;
    uint32_t len, rotRad, rotOff, rotFac;  // the floats' bits: -0 is not 0

    bool operator==(const BoxValues&) const = default;
};

void PrintTo(const BoxValues& v, std::ostream* os)
{
    *os << v.across << " x " << v.down << ", reverse " << v.reversePeriod << ", recenter "
        << v.recenterPeriod << ", Len " << std::bit_cast<float>(v.len) << ", RotRad "
        << std::bit_cast<float>(v.rotRad) << ", RotOff " << std::bit_cast<float>(v.rotOff)
        << ", RotFac " << std::bit_cast<float>(v.rotFac);
}

struct StoredBoxCase {
    const char* name;
    int id;
    std::string text;    // the box's text when "sto new" is clicked
    std::string stored;  // the value its line holds in the file
};

// A box's text is stored as it stands when it loads back as the value the box reads from it;
// otherwise as that value.
TEST_F(PresetPanelTest, EveryBoxLoadsBackAsTheValueItHad)
{
    const std::string zeros(70, '0');
    const StoredBoxCase cases[] = {
        // Texts that load back are written byte for byte.
        {"plain", IDC_ACROSS, "5", "5"},
        {"leading_zeros", IDC_DOWN, "007", "007"},
        {"trailing_zero", IDC_LEN, "1.50", "1.50"},
        {"negative_zero", IDC_ROTOFF, "-0", "-0"},
        {"later_words", IDC_ROTFAC, "3 x 4", "3 x 4"},
        {"no_number", IDC_REVERSE, "abc", "abc"},
        {"beyond_the_float_range", IDC_ROTRAD, "1e39", "1e39"},
        {"longest_line", IDC_LEN, "2" + std::string(999, ' '), "2" + std::string(999, ' ')},
        // Texts that would not.
        {"empty_integer", IDC_ACROSS, "", "0"},
        {"empty_decimal", IDC_LEN, "", "0"},
        {"only_blanks", IDC_ROTRAD, " \t ", "0"},
        {"long_word", IDC_ACROSS, zeros + "5", "5"},
        {"long_word_with_exponent", IDC_LEN, "1." + zeros + "e-1", "0.1"},
        {"long_word_of_negative_zero", IDC_ROTOFF, "-" + zeros, "-0"},
        {"long_word_beyond_the_float_range", IDC_ROTFAC, "3" + zeros,
         "3.4028234663852886e+38"},
        {"long_word_with_sign", IDC_REVERSE, "+" + zeros + "8", "8"},
        {"line_one_too_long", IDC_LEN, "2" + std::string(1000, ' '), "2"},
        {"line_read_in_pieces", IDC_LEN, ".5" + std::string(1100, ' ') + "W 3", "0.5"},
        {"line_feed", IDC_DOWN, "5\nW 3", "5"},
        {"nul_before_the_number", IDC_RECENTER, std::string("\0" "7", 2), "0"},
    };
    const auto values = [this] {
        const StateView state = State();
        return BoxValues{state.Across(), state.Down(), state.ReversePeriod(),
                         state.RecenterPeriod(), std::bit_cast<uint32_t>(state.Len()),
                         std::bit_cast<uint32_t>(state.RotRad()),
                         std::bit_cast<uint32_t>(state.RotOff()),
                         std::bit_cast<uint32_t>(state.RotFac())};
    };
    for (const StoredBoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        SetText(c.id, c.text);
        const BoxValues before = values();
        Click(IDC_STORE_NEW);
        const std::string slot = Text(IDC_SLOT);
        // A box that the load left alone would keep these.
        for (const int id : kBoxes) {
            SetText(id, id == IDC_LEN || id == IDC_ROTRAD || id == IDC_ROTOFF ||
                                id == IDC_ROTFAC
                            ? "9.25"
                            : "9");
        }
        LoadSettings(slot);
        EXPECT_EQ(values(), before);

        const auto key = std::find(std::begin(kBoxes), std::end(kBoxes), c.id) - kBoxes;
        std::string line(SettingsKeyName(kBoxKeys[static_cast<size_t>(key)]));
        line.insert(0, 20 - line.size(), ' ');
        line += ' ' + std::string(c.stored.size() < 10 ? 10 - c.stored.size() : 0, ' ') + c.stored;
        EXPECT_NE(ReadFile(slot + ".torvelle").find("\n" + line + "\n"), std::string::npos)
            << line;
    }
}

// --- The slot buttons ---

TEST_F(PresetPanelTest, WithNoPresetsStoreNewUsesSlot1)
{
    Start();
    Click(IDC_PREV_SLOT);
    Click(IDC_NEXT_SLOT);
    EXPECT_EQ(Text(IDC_SLOT), "0");
    // Slot 0 is free as well, but Store New begins its search at 1.
    Click(IDC_STORE_NEW);
    EXPECT_EQ(Text(IDC_SLOT), "1");
    EXPECT_TRUE(fs::exists("1.torvelle"));
    Click(IDC_PREV_SLOT);  // no slot 0 file
    EXPECT_EQ(Text(IDC_SLOT), "1");
    Click(IDC_STORE_NEW);
    EXPECT_EQ(Text(IDC_SLOT), "2");
}

TEST_F(PresetPanelTest, StepsThroughStoredSlotsAndLoadsEach)
{
    for (const char* slot : {"0", "3", "7"}) {
        // Each file sets the width to its own slot number, so the Across box tells which preset
        // was loaded last.
        WriteFile(std::string(slot) + ".torvelle", std::string("W ") + slot + "\n");
    }
    Start();  // loads slot 0: W 0
    // Typing a slot number loads nothing; it only sets where the next step begins.
    SetText(IDC_SLOT, "7");
    Click(IDC_PREV_SLOT);
    EXPECT_EQ(Text(IDC_SLOT), "3");
    EXPECT_EQ(Text(IDC_ACROSS), "3");
    Click(IDC_PREV_SLOT);
    EXPECT_EQ(Text(IDC_SLOT), "0");
    EXPECT_EQ(Text(IDC_ACROSS), "0");
    Click(IDC_PREV_SLOT);
    EXPECT_EQ(Text(IDC_SLOT), "0");
    Click(IDC_NEXT_SLOT);
    EXPECT_EQ(Text(IDC_SLOT), "3");
    Click(IDC_NEXT_SLOT);
    EXPECT_EQ(Text(IDC_SLOT), "7");
    EXPECT_EQ(Text(IDC_ACROSS), "7");
    // The 9 is a marker: loading slot 7 again would turn it back into 7.
    SetText(IDC_ACROSS, "9");
    Click(IDC_NEXT_SLOT);  // nothing above 7: no load
    EXPECT_EQ(Text(IDC_SLOT), "7");
    EXPECT_EQ(Text(IDC_ACROSS), "9");
    SetText(IDC_SLOT, "999");
    Click(IDC_NEXT_SLOT);
    EXPECT_EQ(Text(IDC_SLOT), "999");
}

TEST_F(PresetPanelTest, DeleteRefusesSlot0AndDeletesOthers)
{
    Start();
    Click(IDC_STORE_OVER);
    ASSERT_TRUE(fs::exists("0.torvelle"));
    Click(IDC_DELETE_SLOT);
    EXPECT_EQ(Text(IDC_SLOT), "ixnay!");
    EXPECT_TRUE(fs::exists("0.torvelle"));

    Click(IDC_PREV_SLOT);  // "ixnay!" reads as 0
    EXPECT_EQ(Text(IDC_SLOT), "ixnay!");
    Click(IDC_STORE_OVER);  // a file no step visits
    EXPECT_TRUE(fs::exists("ixnay!.torvelle"));
    Click(IDC_DELETE_SLOT);
    EXPECT_FALSE(fs::exists("ixnay!.torvelle"));
    EXPECT_EQ(Text(IDC_SLOT), "ixnay!");

    WriteFile("4.torvelle", "W 4\n");
    Click(IDC_NEXT_SLOT);
    EXPECT_EQ(Text(IDC_SLOT), "4");
    EXPECT_EQ(Text(IDC_ACROSS), "4");

    // Storing to a typed slot creates its file, and deleting it leaves both the slot box and the
    // loaded width of 4 as they were.
    SetText(IDC_SLOT, "5");
    Click(IDC_STORE_OVER);
    ASSERT_TRUE(fs::exists("5.torvelle"));
    Click(IDC_DELETE_SLOT);
    EXPECT_FALSE(fs::exists("5.torvelle"));
    EXPECT_EQ(Text(IDC_SLOT), "5");
    EXPECT_EQ(Text(IDC_ACROSS), "4");
    Click(IDC_DELETE_SLOT);  // already gone
    Click(IDC_STORE_OVER);
    EXPECT_TRUE(fs::exists("5.torvelle"));

    SetText(IDC_SLOT, "ixnay!");
    Click(IDC_STORE_NEW);
    EXPECT_EQ(Text(IDC_SLOT), "1");
}

TEST_F(PresetPanelTest, StoreNewPassesOverASlotHeldByADirectory)
{
    RecordingHost host;
    Start(&host);
    ASSERT_TRUE(fs::create_directory("1.torvelle"));
    for (const char* slot : {"2", "3", "4"}) {
        Click(IDC_STORE_NEW);
        EXPECT_EQ(Text(IDC_SLOT), slot);
        EXPECT_EQ(ReadFile(std::string(slot) + ".torvelle").rfind(kStartupKeyLines, 0), 0u);
    }
    EXPECT_TRUE(fs::is_empty("1.torvelle"));

    // "X" and "sto ovr" on it leave the directory alone, and say so.
    SetText(IDC_SLOT, "1");
    Click(IDC_DELETE_SLOT);
    Click(IDC_STORE_OVER);
    EXPECT_TRUE(fs::is_empty("1.torvelle"));
    EXPECT_EQ(Text(IDC_SLOT), "1");
    EXPECT_EQ(host.messages,
              (std::vector<std::string>{
                  "Could Not Delete Settings | '1.torvelle' could not be deleted: a folder has "
                  "that name.",
                  "Could Not Store Settings | '1.torvelle' could not be stored: a folder has "
                  "that name."}));
}

// A preset that is there but cannot be read, at start or part way, says why; a missing
// start-up preset says nothing.
TEST_F(PresetPanelTest, LoadsThatFailSayWhy)
{
    {
        RecordingHost host;
        Start(&host);
        EXPECT_TRUE(host.messages.empty());
    }
    ASSERT_TRUE(fs::create_directory("0.torvelle"));
    RecordingHost host;
    Start(&host);
    EXPECT_EQ(Text(IDC_ACROSS), "11");
    ASSERT_EQ(symlink("/proc/self/mem", "mem.torvelle"), 0);
    LoadSettings("mem");
    EXPECT_EQ(host.messages,
              (std::vector<std::string>{
                  "Could Not Load Settings | '0.torvelle' could not be read: a folder has that "
                  "name.",
                  "Could Not Load Settings | 'mem.torvelle' could not be read to its end: "
                  "Input/output error; the lines before the fault were loaded."}));
}

// A store that fails (here a file size limit, as a full disk would) says why; the slot box
// shows the slot it was meant for, so that "sto ovr" stores there once there is room. Deleting
// an empty slot is no failure.
TEST_F(PresetPanelTest, StoresThatFailSayWhy)
{
    RecordingHost host;
    Start(&host);
    SetText(IDC_ACROSS, "40");
    SetText(IDC_DOWN, "40");
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        Click(IDC_STORE_NEW);
        EXPECT_EQ(Text(IDC_SLOT), "1");
        Click(IDC_STORE_OVER);
    }
    const std::string tooLarge =
        "Could Not Store Settings | '1.torvelle' could not be stored: File too large.";
    EXPECT_EQ(host.messages, (std::vector<std::string>{tooLarge, tooLarge}));
    EXPECT_TRUE(DirectoryNames(m_dir).empty());

    Click(IDC_DELETE_SLOT);
    Click(IDC_STORE_OVER);
    EXPECT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(ReadFile("1.torvelle").rfind("#", 0), 0u);

    // A preset folder that became a plain file: "sto new" says why for slot 1, as "sto ovr"
    // does, and calls no slot taken.
    host.messages.clear();
    WriteFile("plain", "");
    SetPresetFolder("plain");
    Click(IDC_STORE_NEW);
    EXPECT_EQ(Text(IDC_SLOT), "1");
    Click(IDC_STORE_OVER);
    EXPECT_EQ(host.messages,
              std::vector<std::string>(2, "Could Not Store Settings | 'plain/1.torvelle' could "
                                          "not be stored: Not a directory."));
    EXPECT_EQ(ReadFile("plain"), "");
}

// Whatever text the slot box holds, "sto ovr" and "X" reach only the slot its number names,
// in the current directory.
struct SlotTextCase {
    const char* text;
    const char* stored;       // the file "sto ovr" writes, or "" for none
    const char* afterDelete;  // the slot box after "X"
};

TEST_F(PresetPanelTest, SlotTextNamesOnlyASlotOfTheCurrentDirectory)
{
    const SlotTextCase cases[] = {
        {"../outside", "0.torvelle", "ixnay!"},  // no number reads as slot 0
        {"3/../../outside", "3.torvelle", "3/../../outside"},
        {"007", "7.torvelle", "007"},
        {" 12abc", "12.torvelle", " 12abc"},
        {"", "0.torvelle", "ixnay!"},
        {"00", "0.torvelle", "ixnay!"},
        {"1000", "", "1000"},  // no slot: nothing is stored or deleted
        {"-1", "", "-1"},
    };
    // The tests run one level below m_dir, so a path such as "../outside" would leave its file in
    // m_dir, where the check on that directory finds it.
    const fs::path work = m_dir / "work";
    ASSERT_TRUE(fs::create_directory(work));
    fs::current_path(work);
    Start();
    for (const SlotTextCase& c : cases) {
        SCOPED_TRACE(std::string("slot text \"") + c.text + "\"");
        for (const auto& entry : fs::directory_iterator(work)) {
            fs::remove_all(entry.path());
        }
        // Files an old reading of the text would reach.
        WriteFile("1000.torvelle", "W 5\n");
        WriteFile("-1.torvelle", "W 5\n");
        SetText(IDC_SLOT, c.text);
        Click(IDC_STORE_OVER);
        std::vector<std::string> expected = {"-1.torvelle", "1000.torvelle"};
        if (*c.stored != '\0') {
            expected.push_back(c.stored);
            EXPECT_EQ(ReadFile(c.stored).rfind(kStartupKeyLines, 0), 0u);
        }
        // Whole name lists are compared, so the order must not depend on when a name was added.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(DirectoryNames(work), expected);
        EXPECT_EQ(DirectoryNames(m_dir), std::vector<std::string>{"work"});

        Click(IDC_DELETE_SLOT);
        EXPECT_EQ(Text(IDC_SLOT), c.afterDelete);
        // A file is expected to go only if one was stored and its slot was not refused. For
        // "3/../../outside" that removes 3.torvelle; for "00" the file of slot 0 stays.
        if (*c.stored != '\0' && std::string(c.afterDelete) != "ixnay!") {
            std::erase(expected, c.stored);
        }
        EXPECT_EQ(DirectoryNames(work), expected);
    }
}

TEST_F(PresetPanelTest, FullSlotsShowTheNoticeAndStoreNothing)
{
    RecordingHost host;
    Start(&host);
    for (int slot = 1; slot <= 999; ++slot) {
        // Empty files are enough to hold slots 1 to 999, and they would show any write into them.
        WriteFile(FormatFixed(slot, 0) + ".torvelle", "");
    }
    SetText(IDC_SLOT, "17");
    Click(IDC_STORE_NEW);
    EXPECT_EQ(host.messages, std::vector<std::string>{
                                 "No More Room to Store Settings | No Really, i checked 1,000 files!"});
    EXPECT_EQ(Text(IDC_SLOT), "17");
    EXPECT_EQ(ReadFile("17.torvelle"), "");
    // Slot 0 is still free, yet Store New must not fall back to it.
    EXPECT_FALSE(fs::exists("0.torvelle"));

    // Without a host the notice is skipped, and still nothing is stored.
    dlg.reset();
    Start(nullptr);
    Click(IDC_STORE_NEW);
    EXPECT_EQ(Text(IDC_SLOT), "0");
    EXPECT_FALSE(fs::exists("0.torvelle"));
}

}  // namespace
