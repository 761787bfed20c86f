/*
 * Tests the preset text format from both sides and the files that carry it. Text is loaded into a
 * RecordingTarget, which logs the calls it receives and keeps a grid that "Vel" lines fill, while
 * snapshots go the other way through FormatSettings or SaveSettingsFile. The writer tests run
 * twice, once for each kind of temporary file, and compare directory listings before and after to
 * show what a commit or a failure leaves behind. The slot tests build on both, since a stored slot
 * is a preset file whose name is a number. Tests on files use relative names and count on
 * TempDirTest for a directory of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "field/number_text.h"
#include "presets/preset_slots.h"
#include "presets/settings_reader.h"
#include "presets/settings_writer.h"
#include "startup_preset.h"
#include "test_support.h"
#include "tools/atomic_file.h"

namespace fs = std::filesystem;

namespace {

// Records what a load does, in order. W and H resize its grid as the panel would (without the
// velocity reset), and fresh storage is filled with 9, 9 so that untouched cells show.
class RecordingTarget final : public SettingsTarget {
public:
    void BeginLoad() override { events.push_back("Begin"); }
    void SetResetMode(int32_t mode) override
    {
        events.push_back("ResetMode " + FormatFixed(mode, 0));
    }
    void SetBoxText(SettingsKey key, std::string_view text) override
    {
        // The text is logged as received, before it is read as a number, so the log shows the
        // exact bytes the reader passed on.
        events.push_back("Box " + std::string(SettingsKeyName(key)) + " " + std::string(text));
        if (key == SettingsKey::W || key == SettingsKey::H) {
            const int32_t value = ReadInteger(text);
            // Only the side that was named changes; the other is taken from the grid as it stands.
            // "W 3" followed by "H 1" therefore resizes twice and ends at 3 x 1.
            const int32_t across = key == SettingsKey::W ? value : grid.across;
            const int32_t down = key == SettingsKey::H ? value : grid.down;
            grid.Resize(across, down);
            // Every resize overwrites all cells, also those an earlier "Vel" line had filled.
            // Tests that put a "W" or "H" line after "Vel" lines must expect 9, 9 in the old
            // cells.
            Fill(9.0f);
        }
    }
    // The state is logged as a plain integer, so values other than 0 and 1, such as -7, stay
    // visible in the expected events.
    void SetCheck(SettingsKey key, int state) override
    {
        events.push_back("Check " + std::string(SettingsKeyName(key)) + " " +
                         FormatFixed(state, 0));
    }
    void SetRotCenX(float x) override { events.push_back("RotCenX " + FormatShortest(x)); }
    void SetRotCenY(float y) override { events.push_back("RotCenY " + FormatShortest(y)); }
    // "Vel" values are written straight into this grid and leave no event, so tests check them
    // through Velocities() and not through Lines().
    SpinnerGrid& Grid() override { return grid; }
    void EndLoad() override { events.push_back("End"); }

    void Fill(float value)
    {
        for (int64_t i = 0; i < grid.CellCount(); ++i) {
            grid.cells[i].velX = value;
            grid.cells[i].velY = value;
        }
    }

    // The events between Begin and End, after checking that those come first and last.
    std::vector<std::string> Lines() const
    {
        // EXPECT only records the failure and goes on, and ASSERT cannot be used in a function
        // that returns a value. The check is therefore repeated as an early return: with fewer
        // than two events, front() or the iterator range below would be invalid.
        EXPECT_GE(events.size(), 2u);
        if (events.size() < 2) {
            return {};
        }
        EXPECT_EQ(events.front(), "Begin");
        EXPECT_EQ(events.back(), "End");
        return std::vector<std::string>(events.begin() + 1, events.end() - 1);
    }

    // Copies the cells in index order into pairs, which can be compared with a braced list and
    // which GoogleTest can print when they differ.
    std::vector<std::pair<float, float>> Velocities() const
    {
        std::vector<std::pair<float, float>> out;
        for (int64_t i = 0; i < grid.CellCount(); ++i) {
            out.emplace_back(grid.cells[i].velX, grid.cells[i].velY);
        }
        return out;
    }

    std::vector<std::string> events;
    SpinnerGrid grid;
};

std::vector<std::string> LoadText(std::string_view text)
{
    // Each call gets a new target, so no grid size or event carries over from one text to the
    // next.
    RecordingTarget target;
    LoadSettingsText(text, target);
    return target.Lines();
}

using Events = std::vector<std::string>;

// --- How the reader takes lines apart ---

struct LineCase {
    // Becomes the suffix of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    // A std::string rather than a C string, because one case has NUL bytes inside its text.
    std::string text;
    Events expected;
};

class ReaderLineRules : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReaderLineRules, AppliesExactlyTheExpectedValues)
{
    EXPECT_EQ(LoadText(GetParam().text), GetParam().expected);
}

// The parentheses matter: with braces, 70 and 'x' would be taken as two characters, "Fx". 70 is
// longer than the 63 characters a value keeps, so k63 is what must remain of k70.
const std::string k70(70, 'x');
const std::string k63(63, 'x');

// The second word is the value and later words are dropped, so "W 12\rH 13" gives W 12 alone: the
// lone CR is a blank and H is merely the third word. In the NUL case the literal is split after
// "W\0" because "\012" would be read as one octal escape; its length of 8 is given since the text
// has NULs inside. Integers stop at the first character that does not fit, so "1.9" gives 1 and
// "abc" gives 0, and values beyond 32 bits stop at the limits.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReaderLineRules,
    ::testing::Values(
        LineCase{"empty_file", "", {}},
        LineCase{"blank_and_comment_lines_only", "\n\n# W 12\n   \n#comment\n", {}},
        LineCase{"key_in_lower_case", "resetmode 3\n", {"ResetMode 3"}},
        LineCase{"key_in_upper_case", "RESETMODE 3\n", {"ResetMode 3"}},
        LineCase{"key_in_mixed_case", "rOtCeNx 0.25\n", {"RotCenX 0.25"}},
        LineCase{"key_and_value_joined_by_equals", "ResetMode=3\n", {}},
        LineCase{"key_without_value", "W\nResetMode\n", {}},
        LineCase{"comment_glued_to_key", "#W 12\n", {}},
        LineCase{"unknown_key", "Width 12\nVelocity 1 2\n", {}},
        LineCase{"more_than_two_words_uses_the_second", "W 12 13 14\n", {"Box W 12"}},
        LineCase{"leading_and_inner_blanks", " \t W \t 12 \t\n", {"Box W 12"}},
        LineCase{"vertical_tab_and_form_feed", "W\v12\f\n", {"Box W 12"}},
        LineCase{"cr_lf_line_ends", "W 12\r\nH 13\r\n", {"Box W 12", "Box H 13"}},
        LineCase{"last_line_without_line_break", "W 12\nH 13", {"Box W 12", "Box H 13"}},
        LineCase{"lone_cr_is_blank_not_a_line_break", "W 12\rH 13\n", {"Box W 12"}},
        LineCase{"nul_separates_words", std::string("W\0" "12\0" "13\n", 8), {"Box W 12"}},
        LineCase{"box_text_copied_byte_for_byte", "Len \xff\x80.7abc\n",
                 {"Box Len \xff\x80.7abc"}},
        LineCase{"binary_first_word", "\x01\x02\xfe 12\n", {}},
        LineCase{"long_value_cut_to_63", "W " + k70 + " H\n", {"Box W " + k63}},
        LineCase{"long_key_ignored", k70 + " 12\n", {}},
        LineCase{"every_box_key", "W 1\nH 2\nLen 3\nRotRad 4\nRotOff 5\nRotFac 6\n"
                                  "Reverse 7\nRecenter 8\n",
                 {"Box W 1", "Box H 2", "Box Len 3", "Box RotRad 4", "Box RotOff 5",
                  "Box RotFac 6", "Box Reverse 7", "Box Recenter 8"}},
        LineCase{"checks_read_as_integers",
                 "DrawDot 2abc\nDrawDash abc\nDrawTail -7\nDrawCross 1.9\n",
                 {"Check DrawDot 2", "Check DrawDash 0", "Check DrawTail -7",
                  "Check DrawCross 1"}},
        LineCase{"reset_mode_saturates", "ResetMode 99999999999\nResetMode -99999999999\n",
                 {"ResetMode 2147483647", "ResetMode -2147483648"}},
        LineCase{"centre_read_as_decimal_unchecked",
                 "RotCenX -3.5e1\nRotCenY abc\nRotCenX 1e400\nRotCenY .5x\n",
                 {"RotCenX -35", "RotCenY 0", "RotCenX 3.4028235e+38", "RotCenY 0.5"}},
        LineCase{"vel_without_grid_cells_is_ignored", "Vel 1 2\n", {}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// In the second case the first piece ends with the H, which leaves " 5", a single word and so no
// key with a value. In the third, "W 7" and 1018 blanks make 1021 characters, and the line feed
// fills the piece of 1022. In the last, "W 1" and 2041 blanks make 2044 characters, exactly two
// pieces, so "H 2" opens the third; the blanks after it give pieces without words.
TEST(ReaderPieces, LineOfMoreThan1021CharactersIsTakenInPiecesOf1022)
{
    // The first piece ends after 1022 bytes; the rest of the line is a line of its own.
    EXPECT_EQ(LoadText(std::string(1022, 'x') + "H 5\n"), Events{"Box H 5"});
    // One byte less and the key runs into the first piece.
    EXPECT_EQ(LoadText(std::string(1021, 'x') + "H 5\n"), Events{});
    // 1021 characters and the line feed are one read; the next line starts fresh.
    EXPECT_EQ(LoadText("W 7" + std::string(1018, ' ') + "\nH 8\n"),
              (Events{"Box W 7", "Box H 8"}));
    // Every piece of a long line counts: the third piece starts with a key.
    EXPECT_EQ(LoadText("W 1" + std::string(2041, ' ') + "H 2 " + std::string(3000, ' ') + "\n"),
              (Events{"Box W 1", "Box H 2"}));
}

// The word is 10,485,760 bytes long, which makes some ten thousand pieces. The line feed ends the
// last of them, so "H 13" must be seen as a line of its own again.
TEST_F(TempDirTest, TenMegabyteLineIsReadInPiecesFromAFile)
{
    // 10 MiB of one word: after the first piece every piece is a single word and is skipped.
    std::string text = "W 12 " + std::string(10u << 20, 'y') + "\nH 13\n";
    WriteFile("big.torvelle", text);
    RecordingTarget target;
    // The name is given without its extension; ".torvelle" is added by the loader, here as in the
    // save and delete functions.
    ASSERT_TRUE(LoadSettingsFile("big", target));
    EXPECT_EQ(target.Lines(), (Events{"Box W 12", "Box H 13"}));
}

// Formats a snapshot and loads the text again, so it ties the order in which the writer puts the
// keys to the calls the reader makes.
TEST(ReaderOrder, FormattedPresetIsAppliedKeyByKeyInFileOrder)
{
    SpinnerGrid grid;
    grid.Resize(2, 1);
    grid.cells[0] = {0.5f, -0.1f};
    grid.cells[1] = {-12.345f, 100.0f};
    SettingsSnapshot snapshot;
    snapshot.resetMode = 2;
    // The texts stand in the order W, H, Len, RotRad, RotOff, RotFac, Reverse, Recenter. They are
    // kept as typed: ".7" must come back as ".7" and not as "0.7".
    snapshot.boxTexts = {"2", "1", ".7", ".001", "-.1", "1.0", "40", "0"};
    // In the order DrawDot, DrawDash, DrawTail, DrawCross. Four different values show a mix-up
    // between two of them.
    snapshot.checks = {0, 1, 2, 3};
    // More digits than the file keeps: centres are written with six decimals, so 0.123456789 comes
    // back as 0.123457.
    snapshot.rotCenX = 0.123456789f;
    snapshot.rotCenY = 1.0f;
    snapshot.storePhase = true;
    // The snapshot holds a pointer to the grid, so the grid must live as long as the snapshot is
    // formatted.
    snapshot.grid = &grid;

    RecordingTarget target;
    LoadSettingsText(FormatSettings(snapshot), target);
    EXPECT_EQ(target.Lines(),
              (Events{"ResetMode 2", "Box W 2", "Box H 1", "Box Len .7", "Box RotRad .001",
                      "Box RotOff -.1", "Box RotFac 1.0", "Box Reverse 40", "Box Recenter 0",
                      "Check DrawDot 0", "Check DrawDash 1", "Check DrawTail 2",
                      "Check DrawCross 3", "RotCenX 0.123457", "RotCenY 1"}));
    // Velocities come back to two decimals.
    using V = std::vector<std::pair<float, float>>;
    // The "W 2" and "H 1" lines size the target's grid first, then two "Vel" lines fill both
    // cells. -12.345 comes back as -12.35 because of the rounding on writing.
    EXPECT_EQ(target.Velocities(), (V{{0.5f, -0.1f}, {-12.35f, 100.0f}}));
}

// --- "Vel" lines ---

struct VelCase {
    const char* name;
    std::string text;  // loaded into a 3 x 1 grid whose cells hold 9, 9
    // One pair for each of the three cells, in index order; 9, 9 stands for a cell that no line
    // reached.
    std::vector<std::pair<float, float>> expected;
};

class ReaderVelLines : public ::testing::TestWithParam<VelCase> {};

TEST_P(ReaderVelLines, FillCellsInOrder)
{
    RecordingTarget target;
    // The size lines must come first: they make the three cells and fill them with 9, 9, and a
    // resize after the "Vel" lines would wipe what those had set.
    LoadSettingsText("W 3\nH 1\n" + GetParam().text, target);
    EXPECT_EQ(target.Velocities(), GetParam().expected);
}

// A line uses up a cell even when its numbers are bad. If either number is missing or unreadable,
// both become zero: "Vel 1 ." gives 0, 0 and not 1, 0, and the line after it still fills the next
// cell. Values out of float range become the largest finite float with their sign. The -0 in one
// case compares equal to the expected 0.
INSTANTIATE_TEST_SUITE_P(
    Vel, ReaderVelLines,
    ::testing::Values(
        VelCase{"fewer_lines_than_cells_keep_the_rest", "Vel 1 2\n",
                {{1, 2}, {9, 9}, {9, 9}}},
        VelCase{"last_line_without_line_break_fills_one_cell", "Vel 1 2",
                {{1, 2}, {9, 9}, {9, 9}}},
        VelCase{"surplus_lines_are_ignored", "Vel 1 1\nVel 2 2\nVel 3 3\nVel 4 4\nVel 5 5\n",
                {{1, 1}, {2, 2}, {3, 3}}},
        VelCase{"key_case_and_extra_words", "vEL .5 -.25 7\n",
                {{0.5f, -0.25f}, {9, 9}, {9, 9}}},
        VelCase{"numbers_may_run_into_text", "Vel 1e3x -2.5y\n",
                {{1000, -2.5f}, {9, 9}, {9, 9}}},
        VelCase{"a_non_number_gives_zeros_and_keeps_alignment",
                "Vel abc 1\nVel 2 2\nVel 3\n", {{0, 0}, {2, 2}, {0, 0}}},
        VelCase{"sign_or_point_alone_is_not_a_number", "Vel - 1\nVel 1 .\nVel +.5 -0\n",
                {{0, 0}, {0, 0}, {0.5f, 0}}},
        VelCase{"out_of_float_range_saturates", "Vel 1e999 -1e999\n",
                {{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()},
                 {9, 9},
                 {9, 9}}}),
    [](const ::testing::TestParamInfo<VelCase>& info) { return info.param.name; });

// "Vel 3 3" finds the 2 x 1 grid full and must not advance the count. After "W 3" all cells hold
// 9, 9 again and the next index is still 2, so 4, 4 goes into the third cell and 5, 5 finds no
// room. Had the ignored line been counted, the third cell would have kept 9, 9.
TEST(ReaderVel, CountsCellsAgainstTheGridAsItIsWhenEachLineIsRead)
{
    RecordingTarget target;
    // Two cells fill, the third line finds none; after the grid grows the count goes on.
    LoadSettingsText("W 2\nH 1\nVel 1 1\nVel 2 2\nVel 3 3\nW 3\nVel 4 4\nVel 5 5\n", target);
    using V = std::vector<std::pair<float, float>>;
    EXPECT_EQ(target.Velocities(), (V{{9, 9}, {9, 9}, {4, 4}}));
}

TEST(ReaderVel, ThousandsOfLinesOnASmallGridTouchOnlyItsCells)
{
    std::string text = "W 2\nH 2\n";
    for (int i = 0; i < 5000; ++i) {
        text += "Vel " + FormatFixed(i, 0) + " " + FormatFixed(-i, 0) + "\n";
    }
    RecordingTarget target;
    LoadSettingsText(text, target);
    using V = std::vector<std::pair<float, float>>;
    EXPECT_EQ(target.Velocities(), (V{{0, 0}, {1, -1}, {2, -2}, {3, -3}}));
}

// --- Opening files ---

TEST_F(TempDirTest, FileThatCannotBeOpenedIsNotLoadedAtAll)
{
    ASSERT_EQ(mkdir("dir.torvelle", 0755), 0);
    ASSERT_EQ(mkfifo("pipe.torvelle", 0644), 0);  // opening it plainly would block
    // What the load says of each: a missing file is no fault.
    const std::pair<const char*, const char*> cases[] = {
        {"missing", ""}, {"dir", "a folder has that name"}, {"pipe", "it is not a file"}};
    for (const auto& [name, reason] : cases) {
        RecordingTarget target;
        // Starts with leftovers in both fields, to prove that the load sets them even for the
        // missing file, whose reason is empty.
        LoadProblem problem{"stale", true};
        EXPECT_FALSE(LoadSettingsFile(name, target, &problem)) << name;
        EXPECT_TRUE(target.events.empty()) << name;
        // The check that only asks whether a preset can be opened must agree with the load itself,
        // and must not block on the pipe either.
        EXPECT_FALSE(CanOpenSettingsFile(name)) << name;
        EXPECT_EQ(problem.reason, reason) << name;
        EXPECT_FALSE(problem.partway) << name;
    }
}

// A read that fails after the file opened ends the load there and says why; a whole file
// reports nothing.
TEST_F(TempDirTest, ReadThatFailsPartWayIsReported)
{
    // Reading this process's memory file from offset 0 fails with EIO.
    ASSERT_EQ(symlink("/proc/self/mem", "mem.torvelle"), 0);
    RecordingTarget target;
    LoadProblem problem;
    // The result tells whether the file could be opened, not whether it was read to the end; a
    // read error shows in `problem` alone. The target still gets both Begin and End, so its load
    // frame is closed.
    EXPECT_TRUE(LoadSettingsFile("mem", target, &problem));
    EXPECT_EQ(target.events, (Events{"Begin", "End"}));
    EXPECT_TRUE(problem.partway);
    EXPECT_EQ(problem.reason, "Input/output error");

    WriteFile("whole.torvelle", "W 3\n");
    // The same `problem` is passed again, so the error of the first load must be cleared by the
    // second.
    EXPECT_TRUE(LoadSettingsFile("whole", target, &problem));
    EXPECT_FALSE(problem.partway);
    EXPECT_EQ(problem.reason, "");
}

// An empty file differs from a missing one: it loads, with no values between Begin and End.
TEST_F(TempDirTest, EmptyFileStillRunsTheLoadFrame)
{
    WriteFile("empty.torvelle", "");
    RecordingTarget target;
    EXPECT_TRUE(LoadSettingsFile("empty", target));
    EXPECT_EQ(target.events, (Events{"Begin", "End"}));
}

// --- Writing ---

SettingsSnapshot StartupSnapshot(const SpinnerGrid* grid)
{
    // These values must stay in step with kStartupKeyLines, which several tests compare with the
    // formatted text. The grid may be null: with storePhase set, the phase comment is then written
    // without any "Vel" line.
    SettingsSnapshot snapshot;
    snapshot.resetMode = 0;
    // W and H are texts of their own and are not taken from the grid. A test that loads the text
    // back with another grid size must change the first two itself.
    snapshot.boxTexts = {"11", "11", ".7", ".001", "-.1", "1.0", "0", "0"};
    snapshot.checks = {0, 1, 0, 0};
    snapshot.rotCenX = 0.5f;
    snapshot.rotCenY = 0.5f;
    snapshot.storePhase = true;
    snapshot.grid = grid;
    return snapshot;
}

// Each velocity is padded to seven columns after one blank and has two decimals. -0.004 rounds to
// -0.00 and keeps its sign, 0.006 rounds up to 0.01, and -12345.678 needs nine characters and is
// written whole rather than cut.
TEST(Writer, WritesTheExactLayoutWithVelocities)
{
    SpinnerGrid grid;
    grid.Resize(3, 1);
    grid.cells[0] = {0.7f, 0.0f};
    grid.cells[1] = {-0.004f, 1234.567f};
    grid.cells[2] = {-12345.678f, 0.006f};
    const std::string expected = std::string(kStartupKeyLines) +
                                 "\n"
                                 "# Phase/Velocity info:\n"
                                 "Vel    0.70    0.00\n"
                                 "Vel   -0.00 1234.57\n"
                                 "Vel -12345.68    0.01\n";
    EXPECT_EQ(FormatSettings(StartupSnapshot(&grid)), expected);
}

// The grid has 121 cells, so the missing "Vel" lines come from storePhase and not from an empty
// grid. The blank line and the phase comment are left out too.
TEST(Writer, WritesOnlyTheKeyLinesWithPhaseClear)
{
    SpinnerGrid grid;
    grid.Resize(11, 11);
    SettingsSnapshot snapshot = StartupSnapshot(&grid);
    snapshot.storePhase = false;
    EXPECT_EQ(FormatSettings(snapshot), kStartupKeyLines);
}

TEST(Writer, WritesOneVelLinePerStoredCell)
{
    SpinnerGrid grid;
    grid.Resize(11, 11);
    for (int64_t i = 0; i < grid.CellCount(); ++i) {
        grid.cells[i].velX = static_cast<float>(i);
        grid.cells[i].velY = 0.25f;
    }
    const std::string text = FormatSettings(StartupSnapshot(&grid));
    // rfind with position 0 can match at the start only, so this asks whether the text begins with
    // the key lines. It is an ASSERT because the substr below relies on it.
    ASSERT_EQ(text.rfind(kStartupKeyLines, 0), 0u);
    // sizeof also counts the terminating NUL of the character array, hence the minus one.
    std::string velLines = text.substr(sizeof(kStartupKeyLines) - 1);
    ASSERT_EQ(velLines.rfind("\n# Phase/Velocity info:\n", 0), 0u);
    // Two line feeds for the blank line and the phase comment, then one for each of the 11 x 11 =
    // 121 cells.
    EXPECT_EQ(std::count(velLines.begin(), velLines.end(), '\n'), 2 + 121);
    EXPECT_NE(velLines.find("Vel    0.00    0.25\nVel    1.00    0.25\n"), std::string::npos);
    // The last index is 120, so a loop that stopped one cell early or ran one too far would show
    // here.
    EXPECT_TRUE(velLines.ends_with("Vel  120.00    0.25\n"));

    // Phase set but no cells (or no grid): the blank and comment lines, no "Vel" line.
    SpinnerGrid empty;
    // A grid with one side zero has no cells, although the other side is 11.
    empty.Resize(11, 0);
    EXPECT_EQ(FormatSettings(StartupSnapshot(&empty)),
              std::string(kStartupKeyLines) + "\n# Phase/Velocity info:\n");
    EXPECT_EQ(FormatSettings(StartupSnapshot(nullptr)),
              std::string(kStartupKeyLines) + "\n# Phase/Velocity info:\n");
}

// Keys are right-aligned to column 20 and values to ten columns after one blank. "a b" thus gets
// seven blanks of padding, while the eleven digits of H go past the column uncut. Each search
// string starts and ends with a line feed, so it must match a whole line.
TEST(Writer, PadsShortValuesAndWritesLongOnesWhole)
{
    SettingsSnapshot snapshot = StartupSnapshot(nullptr);
    snapshot.storePhase = false;
    // The smallest int32_t has to be computed, because 2147483648 without its sign does not fit an
    // int.
    snapshot.resetMode = -2147483647 - 1;
    snapshot.boxTexts = {"", "12345678901", "a b", ".7", ".001", "-.1", "1.0", "0"};
    // This value and the one below are exactly representable as floats, so their six decimals are
    // known to be zeros.
    snapshot.rotCenX = -1234.5f;
    snapshot.rotCenY = 3.0e9f;
    const std::string text = FormatSettings(snapshot);
    // An empty box: the key, a space and ten blanks.
    EXPECT_NE(text.find("\n                   W           \n"), std::string::npos);
    EXPECT_NE(text.find("\n                   H 12345678901\n"), std::string::npos);
    EXPECT_NE(text.find("\n                 Len        a b\n"), std::string::npos);
    EXPECT_NE(text.find("\n           ResetMode -2147483648\n"), std::string::npos);
    EXPECT_NE(text.find("\n             RotCenX -1234.500000\n"), std::string::npos);
    EXPECT_NE(text.find("\n             RotCenY 3000000000.000000\n"), std::string::npos);
}

// The formatter hands its text to the sink in pieces. At the first false it must stop and return
// false itself, instead of working through the remaining cells.
TEST(Writer, StopsWhenTheSinkRefuses)
{
    SpinnerGrid grid;
    // 90,000 cells, so that there is far more text to come when the sink refuses the first piece.
    grid.Resize(300, 300);
    grid.Reset(0.5f, 0.1f);
    int pieces = 0;
    EXPECT_FALSE(FormatSettings(StartupSnapshot(&grid), [&pieces](std::string_view) {
        ++pieces;
        return false;
    }));
    EXPECT_EQ(pieces, 1);
}

// The 60,000 cells hold hundredths from 0.00 to 9.99 and quarters from 0 down to -19.00. Two
// decimals hold both without loss, so the loaded grid can be compared with the original.
TEST_F(TempDirTest, SavedFileHoldsTheFormattedTextAndLoadsBack)
{
    // Large enough to reach the file in several pieces.
    SpinnerGrid grid;
    grid.Resize(300, 200);
    for (int64_t i = 0; i < grid.CellCount(); ++i) {
        grid.cells[i].velX = static_cast<float>(i % 1000) / 100.0f;
        grid.cells[i].velY = -static_cast<float>(i % 77) / 4.0f;
    }
    SettingsSnapshot snapshot = StartupSnapshot(&grid);
    // The loader sizes its grid from these texts. Left at "11", the file would load as 121 cells
    // and the other "Vel" lines would be ignored.
    snapshot.boxTexts[0] = "300";
    snapshot.boxTexts[1] = "200";
    ASSERT_TRUE(SaveSettingsFile("42", snapshot));
    EXPECT_EQ(ReadFile("42.torvelle"), FormatSettings(snapshot));
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"42.torvelle"});

    RecordingTarget target;
    ASSERT_TRUE(LoadSettingsFile("42", target));
    // Checked before the loop, which indexes both grids by the count of one.
    ASSERT_EQ(target.grid.CellCount(), grid.CellCount());
    for (int64_t i = 0; i < grid.CellCount(); ++i) {
        ASSERT_FLOAT_EQ(target.grid.cells[i].velX, grid.cells[i].velX) << i;
        ASSERT_FLOAT_EQ(target.grid.cells[i].velY, grid.cells[i].velY) << i;
    }
}

// In each pair the new mode is the old one with 0600 added: 0444 becomes 0644 and 0077 becomes
// 0677, while 0640 and 0755 have those bits already. A preset whose owner may not write it is
// still replaced.
TEST_F(TempDirTest, SaveReplacesAnOldFileAndKeepsItsPermissionsWithOwnerReadWrite)
{
    // old mode, new mode: the owner may always read and write what was saved.
    const std::pair<mode_t, mode_t> modes[] = {
        {0640, 0640}, {0755, 0755}, {0600, 0600}, {0000, 0600}, {0444, 0644}, {0200, 0600},
        {0077, 0677},
    };
    for (const auto& [oldMode, newMode] : modes) {
        WriteFile("5.torvelle", "old\n");
        ASSERT_EQ(chmod("5.torvelle", oldMode), 0);
        ASSERT_TRUE(SaveSettingsFile("5", StartupSnapshot(nullptr)));
        EXPECT_EQ(ReadFile("5.torvelle"), FormatSettings(StartupSnapshot(nullptr)));
        struct stat info {};
        ASSERT_EQ(stat("5.torvelle", &info), 0);
        // The mask drops the file type and keeps the permission bits together with set-user-ID,
        // set-group-ID and sticky.
        EXPECT_EQ(info.st_mode & 07777, newMode) << std::oct << oldMode;
        EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"5.torvelle"});
        // The next round must start from a new file, not from one that still has this round's
        // mode.
        ASSERT_EQ(unlink("5.torvelle"), 0);
    }
}

// --- The writer itself, with an unnamed and with a named temporary file ---

class WriterTest : public TempDirTest, public ::testing::WithParamInterface<TempFile> {};

// Takes one writer from opening to commit. Until Commit() the target must keep its old contents
// under its own name, and afterwards neither a second name nor an open writer may remain.
TEST_P(WriterTest, TemporaryFileIsHiddenOrUnnamedUntilTheCommit)
{
    WriteFile("a.torvelle", "old");
    AtomicFileWriter writer("a.torvelle", GetParam());
    ASSERT_TRUE(writer.IsOpen());
    ASSERT_TRUE(writer.Write("new"));
    // Listed between write and commit, the one moment at which a named temporary file can be seen.
    const std::vector<std::string> during = DirectoryNames();
    if (GetParam() == TempFile::UnnamedWherePossible) {
        // This test's directory is on a file system with unnamed files: nothing shows.
        EXPECT_TRUE(writer.IsUnnamed());
        EXPECT_EQ(during, std::vector<std::string>{"a.torvelle"});
    } else {
        EXPECT_FALSE(writer.IsUnnamed());
        ASSERT_EQ(during.size(), 2u);
        // The dot sorts before the letter, so the temporary file comes first. Its name is a dot,
        // the target's name, the pid of the writing process, a further part and ".tmp"; the pid
        // lets a later writer tell whether that process still runs.
        EXPECT_TRUE(during[0].starts_with(".a.torvelle." + FormatFixed(getpid(), 0) + "."));
        EXPECT_TRUE(during[0].ends_with(".tmp"));
    }
    EXPECT_EQ(ReadFile("a.torvelle"), "old");
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(ReadFile("a.torvelle"), "new");
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"a.torvelle"});
    EXPECT_FALSE(writer.Write("more"));
}

// A temporary name adds a dot, a pid and more to the target's name. Built from all 255 bytes it
// would be too long to create, so the target's part has to be shortened.
TEST_P(WriterTest, WritesNamesAsLongAsAFileNameMayBe)
{
    // 255 bytes, the most a name may have; the second's 200th byte is inside a UTF-8 sequence.
    std::string accented = "x";
    for (int i = 0; i < 127; ++i) {
        // One "x" and 127 characters of two bytes make 255. The "x" shifts the pairs to bytes 2-3,
        // 4-5 and so on up to 200-201, so a cut after 200 bytes would split one of them and 199
        // bytes are kept.
        accented += "\xC3\xA9";
    }
    for (const std::string& name : {std::string(255, 'a'), accented}) {
        AtomicFileWriter writer(name, GetParam());
        ASSERT_TRUE(writer.IsOpen()) << writer.ErrorText();
        ASSERT_TRUE(writer.Write("data"));
        if (GetParam() == TempFile::Named) {
            const std::vector<std::string> during = DirectoryNames();
            // The target does not exist before the commit, so the temporary file must be the only
            // entry.
            ASSERT_EQ(during.size(), 1u);
            // The temporary name carries the target's name cut before a whole character.
            const size_t kept = name == accented ? 199 : 200;
            EXPECT_TRUE(during[0].starts_with("." + name.substr(0, kept) + ".")) << during[0];
        }
        ASSERT_TRUE(writer.Commit()) << writer.ErrorText();
        EXPECT_EQ(ReadFile(name), "data");
        EXPECT_EQ(DirectoryNames(), std::vector<std::string>{name});
        ASSERT_EQ(unlink(name.c_str()), 0);
    }
}

// CommitNew gives the written contents a name that must not exist yet. A taken name leaves the
// contents ready for another try, whereas any other error ends the writer.
TEST_P(WriterTest, CommitNewNeverReplacesAndMayTryAnotherName)
{
    WriteFile("taken", "theirs");
    ASSERT_EQ(mkdir("dir", 0755), 0);
    // A dangling link: its name is taken although no file can be opened through it. Following it
    // would create "nowhere", which is checked for below.
    ASSERT_EQ(symlink("nowhere", "link"), 0);
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    // The name given here decides where the temporary file goes; CommitNew then names the file on
    // its own, so "taken" is not replaced.
    AtomicFileWriter writer("taken", GetParam());
    ASSERT_TRUE(writer.Write("mine"));
    for (const char* name : {"taken", "dir", "link", "pipe"}) {
        EXPECT_EQ(writer.CommitNew(name), CommitResult::NameTaken) << name;
    }
    // A taken name is an answer and not an error, so no errno is kept and the writer can still be
    // committed.
    EXPECT_EQ(writer.ErrorNumber(), 0);
    // The contents are closed to writes from the first CommitNew on, even though none has
    // succeeded yet.
    EXPECT_FALSE(writer.Write("more"));
    EXPECT_EQ(writer.CommitNew("free"), CommitResult::Done);
    EXPECT_EQ(ReadFile("taken"), "theirs");
    EXPECT_EQ(ReadFile("free"), "mine");
    EXPECT_FALSE(fs::exists("nowhere"));
    EXPECT_TRUE(fs::is_fifo("pipe"));
    const std::vector<std::string> names = {"dir", "free", "link", "pipe", "taken"};
    EXPECT_EQ(DirectoryNames(), names);
    // After a success the contents have been handed over, and one writer cannot give them a second
    // name.
    EXPECT_EQ(writer.CommitNew("again"), CommitResult::Failed);

    // A name that cannot be made ends the writer, says why and leaves nothing behind.
    AtomicFileWriter lost("taken", GetParam());
    ASSERT_TRUE(lost.Write("lost"));
    EXPECT_EQ(lost.CommitNew("no/such/dir"), CommitResult::Failed);
    EXPECT_EQ(lost.ErrorText(), "No such file or directory");
    // The first error is final: "other" would be a free name, yet the writer refuses it and keeps
    // ENOENT.
    EXPECT_EQ(lost.CommitNew("other"), CommitResult::Failed);
    EXPECT_EQ(lost.ErrorNumber(), ENOENT);
    EXPECT_EQ(DirectoryNames(), names);
}

TEST_P(WriterTest, MakingAWriterRemovesOnlyItsTargetsTemporaryFilesOfEndedProcesses)
{
    // A process that has ended: its pid names no process until it is used again.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit leaves at once, so the child does not flush the output buffers it inherited or run
        // the test program's exit handlers.
        _exit(0);
    }
    // The wait is needed for the pid to become unused: a child that has ended but was not waited
    // for still holds it and would look alive.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = FormatFixed(child, 0);
    const std::string alive = FormatFixed(getpid(), 0);
    // Each name differs from a removable one in a single respect, so each guards one part of the
    // match: the pid's state, the target, the number, the ending, a pid of 0 and the leading dot.
    const std::vector<std::string> kept = {
        ".5.torvelle." + alive + ".0.tmp",    // its writer still runs
        ".6.torvelle." + dead + ".0.tmp",     // another target
        ".5.torvelle." + dead + ".x.tmp",     // not a name of ours
        ".5.torvelle." + dead + ".1.tmp.old",
        ".5.torvelle.0.1.tmp",                // no process has pid 0
        "5.torvelle." + dead + ".1.tmp",
    };
    // The second ends in the largest 32-bit number, so the match must accept the whole range of
    // that part.
    const std::vector<std::string> stale = {
        ".5.torvelle." + dead + ".0.tmp",
        ".5.torvelle." + dead + ".4294967295.tmp",
    };
    for (const std::vector<std::string>* names : {&kept, &stale}) {
        for (const std::string& name : *names) {
            WriteFile(name, "x");
        }
    }
    ASSERT_EQ(mkdir("sub", 0755), 0);
    WriteFile("sub/.5.torvelle." + dead + ".0.tmp", "x");
    {
        // The writer is destroyed without a commit, so its own temporary file must be gone as well
        // by the time the directory is listed.
        AtomicFileWriter writer("5.torvelle", GetParam());
        EXPECT_TRUE(writer.IsOpen());
    }
    std::vector<std::string> expected = kept;
    // Stale files are sought only in the folder of the target. The one inside "sub" survives this
    // writer and is removed by the next, whose target lies in "sub".
    expected.push_back("sub");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DirectoryNames(), expected);
    {
        AtomicFileWriter writer("sub/5.torvelle", GetParam());
        EXPECT_TRUE(writer.IsOpen());
    }
    EXPECT_TRUE(fs::is_empty("sub"));
}

// The first error must survive later calls. A failed Seek and a failed Commit come after the write
// error and still report EFBIG, and the target keeps its old contents throughout.
TEST_P(WriterTest, FailuresKeepTheErrnoOfTheFirstFailingCall)
{
    WriteFile("t", "old");
    {
        AtomicFileWriter writer("t", GetParam());
        // Starts as true, so that the check below can pass only if Write itself returned false.
        bool written = true;
        {
            // 8192 bytes against a limit of 4096 make the write fail. The block ends the limit
            // before the results are checked, so it covers no more than this write.
            FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.ok());
            written = writer.Write(std::string(8192, 'x'));
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(writer.ErrorNumber(), EFBIG);
        EXPECT_EQ(writer.ErrorText(), "File too large");
        EXPECT_EQ(writer.Seek(0, SEEK_SET), -1);
        EXPECT_FALSE(writer.Commit());
        // Copied at once, because any later library call may change errno. A failed Commit must
        // set it to the error of the earlier write.
        const int error = errno;
        EXPECT_EQ(error, EFBIG);
        EXPECT_EQ(writer.ErrorText(), "File too large");
    }
    // A seek that fails ends the writer as a failed write does.
    AtomicFileWriter writer("t", GetParam());
    ASSERT_TRUE(writer.Write("new"));
    // A position before the start of the file is invalid, so the seek fails with EINVAL.
    EXPECT_EQ(writer.Seek(-1, SEEK_SET), -1);
    EXPECT_EQ(writer.ErrorText(), "Invalid argument");
    EXPECT_FALSE(writer.Write("more"));
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(writer.ErrorNumber(), EINVAL);
    EXPECT_EQ(ReadFile("t"), "old");
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"t"});
}

TEST_P(WriterTest, CommitLooksTheTargetUpAgain)
{
    // The link was pointed elsewhere while the writer wrote: the file it points to now is the
    // one replaced.
    WriteFile("a", "a");
    WriteFile("b", "b");
    ASSERT_EQ(symlink("a", "t"), 0);
    {
        AtomicFileWriter writer("t", GetParam());
        ASSERT_TRUE(writer.Write("new"));
        // The link is replaced while the writer is open. Commit must follow it anew and replace
        // "b"; the file found when the writer was made, "a", stays as it was.
        ASSERT_EQ(unlink("t"), 0);
        ASSERT_EQ(symlink("b", "t"), 0);
        ASSERT_TRUE(writer.Commit()) << writer.ErrorText();
    }
    EXPECT_EQ(ReadFile("a"), "a");
    EXPECT_EQ(ReadFile("b"), "new");
    EXPECT_EQ(fs::read_symlink("t"), "b");

    // A named pipe made meanwhile is refused and stays.
    AtomicFileWriter writer("p", GetParam());
    // "p" did not exist when the writer was made, so opening gave no reason to refuse; the check
    // has to happen again in Commit.
    ASSERT_TRUE(writer.Write("new"));
    ASSERT_EQ(mkfifo("p", 0600), 0);
    EXPECT_FALSE(writer.Commit());
    const int error = errno;
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(writer.ErrorText(), "a named pipe has that name");
    EXPECT_TRUE(fs::is_fifo("p"));
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"a", "b", "p", "t"}));
}

// The new contents arrive in a new file, which would otherwise belong to the user who saves.
// Owner, group and mode all have to be carried over from the file being replaced.
TEST_P(WriterTest, ReplacedFileKeepsItsOwnerAndGroup)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another user";
    }
    WriteFile("t", "old");
    // Both ids differ from those of root, so they can be right afterwards only if they were
    // copied.
    ASSERT_EQ(chown("t", 1234, 5678), 0);
    // Set-group-ID with group execute: a change of owner after the mode would clear it.
    ASSERT_EQ(chmod("t", 02750), 0);
    AtomicFileWriter writer("t", GetParam());
    ASSERT_TRUE(writer.Write("new"));
    ASSERT_TRUE(writer.Commit()) << writer.ErrorText();
    struct stat info {};
    ASSERT_EQ(stat("t", &info), 0);
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
    EXPECT_EQ(info.st_mode & 07777, 02750u);
    EXPECT_EQ(ReadFile("t"), "new");
}

INSTANTIATE_TEST_SUITE_P(TempFiles, WriterTest,
                         ::testing::Values(TempFile::UnnamedWherePossible, TempFile::Named),
                         [](const ::testing::TestParamInfo<TempFile>& info) {
                             return info.param == TempFile::Named ? "Named" : "Unnamed";
                         });

// --- What the writer replaces: links are followed, only files are replaced ---

// Everything below the current directory, links not followed: each name with what it is.
std::map<std::string, std::string> Tree()
{
    std::map<std::string, std::string> tree;
    // The iterator does not descend into links to folders by default, so a link cannot lead the
    // walk out of this directory or round in a loop.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(".")) {
        const fs::path path = entry.path().lexically_relative(".");
        std::string what = "other";
        // symlink_status describes the link itself; status would describe what it leads to and
        // links would not show in the result.
        switch (entry.symlink_status().type()) {
        case fs::file_type::regular:
            // Only regular files are read. Opening a pipe that has no writer would block the test.
            what = "file " + ReadFile(path);
            break;
        case fs::file_type::symlink:
            what = "link " + fs::read_symlink(path).string();
            break;
        case fs::file_type::directory:
            what = "folder";
            break;
        case fs::file_type::fifo:
            what = "pipe";
            break;
        case fs::file_type::socket:
            what = "socket";
            break;
        default:
            break;
        }
        // Keyed by path in a sorted map, so two trees compare equal whatever order the directory
        // was walked in.
        tree[path.string()] = what;
    }
    return tree;
}

// The text the link holds comes first and the link's own name second, as in symlink. A failing
// ASSERT leaves only this function, so callers that must stop have to check for it.
void Link(const std::string& text, const std::string& name)
{
    ASSERT_EQ(symlink(text.c_str(), name.c_str()), 0) << name;
}

// "l0" -> "l1" -> ... -> "target": `links` links in all.
void LinkChain(int links)
{
    // With links = 3 this makes l0 -> l1, l1 -> l2 and l2 -> target: only the last link names the
    // file.
    for (int i = 0; i < links; ++i) {
        Link(i + 1 < links ? "l" + FormatFixed(i + 1, 0) : "target", "l" + FormatFixed(i, 0));
    }
}

void MakeSocket(const char* name)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most one byte less than the field is copied, and the address was zeroed before, so the
    // path stays terminated.
    std::strncpy(address.sun_path, name, sizeof address.sun_path - 1);
    // bind creates the socket's entry in the directory, and the entry stays after the descriptor
    // is closed, which is all the tests need.
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    (void)close(fd);
}

struct TargetCase {
    const char* name;
    void (*make)();        // beside "target", a file holding "old" with mode 0640
    // For the link cases this is the link and not the file it leads to.
    const char* path;      // what the writer is given
    const char* replaced;  // the file that then holds the new contents; nullptr when refused
    // Several refusals share one errno: pipe, socket and device all give EEXIST, and only the text
    // tells them apart.
    int error;             // when refused: why
    const char* errorText;
};

// GoogleTest finds this by the argument's type and prints the name; without it a case would be
// shown as raw bytes.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

// Links are followed up to 40 deep, the limit Linux itself uses, so a chain of 41 and a loop end
// alike in ELOOP. A link to a missing name creates the file it names, provided the folder exists.
// Whatever is neither a regular file nor missing is refused, whether reached directly or through a
// link.
const TargetCase kTargetCases[] = {
    {"PlainFile", [] {}, "target", "target", 0, ""},
    {"LinkToAFile", [] { Link("target", "t"); }, "t", "target", 0, ""},
    {"ChainOfRelativeAndAbsoluteLinks",
     [] {
         ASSERT_EQ(mkdir("sub", 0755), 0);
         Link("sub/l1", "t");
         Link((fs::current_path() / "sub/l2").string(), "sub/l1");
         // A relative link counts from the folder it lies in: "../target" in "sub" is the file
         // beside "sub".
         Link("../target", "sub/l2");
     },
     "t", "target", 0, ""},
    {"RelativeLinkIntoAnotherFolder",
     [] {
         ASSERT_EQ(mkdir("a", 0755), 0);
         ASSERT_EQ(mkdir("b", 0755), 0);
         WriteFile("b/target", "old");
         // The test expects mode 0640 of every replaced file that existed before, so this one
         // needs the same mode as "target".
         ASSERT_EQ(chmod("b/target", 0640), 0);
         // Read from "a", the link leads to "b/target". Read from the current directory it would
         // point outside it.
         Link("../b/target", "a/t");
     },
     "a/t", "b/target", 0, ""},
    {"FortyLinks", [] { LinkChain(40); }, "l0", "target", 0, ""},
    {"FortyOneLinks", [] { LinkChain(41); }, "l0", nullptr, ELOOP,
     "Too many levels of symbolic links"},
    {"LinkLoop",
     [] {
         Link("u", "t");
         Link("t", "u");
     },
     "t", nullptr, ELOOP, "Too many levels of symbolic links"},
    {"DanglingLinkCreatesItsTarget", [] { Link("new", "t"); }, "t", "new", 0, ""},
    {"DanglingLinkIntoAMissingFolder", [] { Link("missing/new", "t"); }, "t", nullptr, ENOENT,
     "No such file or directory"},
    {"MissingFolder", [] {}, "missing/t", nullptr, ENOENT, "No such file or directory"},
    {"NamedPipe", [] { ASSERT_EQ(mkfifo("t", 0600), 0); }, "t", nullptr, EEXIST,
     "a named pipe has that name"},
    {"LinkToANamedPipe",
     [] {
         ASSERT_EQ(mkfifo("pipe", 0600), 0);
         Link("pipe", "t");
     },
     "t", nullptr, EEXIST, "a named pipe has that name"},
    {"Folder", [] { ASSERT_EQ(mkdir("t", 0755), 0); }, "t", nullptr, EISDIR,
     "a folder has that name"},
    {"LinkToAFolder",
     [] {
         ASSERT_EQ(mkdir("d", 0755), 0);
         Link("d", "t");
     },
     "t", nullptr, EISDIR, "a folder has that name"},
    {"Socket", [] { MakeSocket("t"); }, "t", nullptr, EEXIST, "a socket has that name"},
    // Never written to, and as root nothing may appear beside it either.
    {"Device", [] {}, "/dev/null", nullptr, EEXIST, "a device has that name"},
    {"LinkToADevice", [] { Link("/dev/null", "t"); }, "t", nullptr, EEXIST,
     "a device has that name"},
};

class WriterTargetTest : public TempDirTest,
                         public ::testing::WithParamInterface<std::tuple<TargetCase, TempFile>> {
};

// Each case is judged by the whole directory tree: the expected tree is recorded before the writer
// is made and differs afterwards in at most the one replaced file.
TEST_P(WriterTargetTest, ReplacesTheFileALinkLeadsToAndRefusesAllButFiles)
{
    const auto& [c, temp] = GetParam();
    WriteFile("target", "old");
    ASSERT_EQ(chmod("target", 0640), 0);
    // The case's own assertions leave only its lambda. Without this check the test would go on
    // with a half-made directory.
    ASSERT_NO_FATAL_FAILURE(c.make());
    std::map<std::string, std::string> expected = Tree();

    AtomicFileWriter writer(c.path, temp);
    // Copied directly after the constructor, which reports a refusal through errno as well as
    // through ErrorNumber().
    const int error = errno;
    if (c.replaced == nullptr) {
        EXPECT_FALSE(writer.IsOpen());
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(writer.ErrorNumber(), c.error);
        EXPECT_EQ(writer.ErrorText(), c.errorText);
        EXPECT_FALSE(writer.Write("new"));
        EXPECT_FALSE(writer.Commit());
        EXPECT_EQ(writer.ErrorText(), c.errorText);
    } else {
        ASSERT_TRUE(writer.IsOpen()) << writer.ErrorText();
        ASSERT_TRUE(writer.Write("new"));
        // An unnamed temporary file has no directory entry to look for.
        if (temp == TempFile::Named) {
            // Beside the file it replaces, so that the rename stays on one file system.
            const fs::path replaced(c.replaced);
            const std::string prefix = "." + replaced.filename().string() + ".";
            const std::vector<std::string> names =
                DirectoryNames(replaced.has_parent_path() ? replaced.parent_path() : ".");
            EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                    [&](const std::string& n) { return n.starts_with(prefix); }),
                      1);
        }
        ASSERT_TRUE(writer.Commit()) << writer.ErrorText();
        EXPECT_EQ(writer.ErrorNumber(), 0);
        EXPECT_EQ(writer.ErrorText(), "");
        // The file made through a dangling link did not exist before, so there is no old mode to
        // compare with.
        if (expected.count(c.replaced) != 0) {
            struct stat info {};
            ASSERT_EQ(stat(c.replaced, &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0640u);
        }
        // Replaces the entry of an existing file, or adds one for a file the writer has created
        // through a dangling link.
        expected[c.replaced] = "file new";
    }
    // Links stay links with their texts; nothing else is left, made or changed.
    EXPECT_EQ(Tree(), expected);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // Run as root, a temporary file beside /dev/null could really be created, so its folder is
    // searched as well.
    for (const std::string& name : DirectoryNames("/dev")) {
        EXPECT_FALSE(name.starts_with(".null.")) << name;
    }
}

// Every target is tried with both kinds of temporary file, so the rules on links and refusals
// cannot depend on the kind.
INSTANTIATE_TEST_SUITE_P(
    Targets, WriterTargetTest,
    ::testing::Combine(::testing::ValuesIn(kTargetCases),
                       ::testing::Values(TempFile::UnnamedWherePossible, TempFile::Named)),
    [](const ::testing::TestParamInfo<std::tuple<TargetCase, TempFile>>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == TempFile::Named ? "Named" : "Unnamed");
    });

TEST_F(TempDirTest, LinkInASharedStickyFolderIsFollowedOnlyWhenItsOwnerIsTrusted)
{
    // Commit runs only if the write succeeded. The returned text is empty on success, which the
    // callers compare.
    const auto save = [](const char* path, const char* text) {
        AtomicFileWriter writer(path);
        EXPECT_TRUE(writer.Write(text) && writer.Commit()) << path << ": " << writer.ErrorText();
        return writer.ErrorText();
    };
    ASSERT_EQ(mkdir("shared", 0755), 0);
    // Set by chmod because the mode given to mkdir is reduced by the umask. 01777 is a folder
    // where everyone may create names but remove only their own, like /tmp.
    ASSERT_EQ(chmod("shared", 01777), 0);
    WriteFile("target", "old");
    Link("../target", "shared/mine");
    EXPECT_EQ(save("shared/mine", "mine"), "");
    EXPECT_EQ(ReadFile("target"), "mine");
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may make a link that belongs to another user";
    }
    Link("../target", "shared/theirs");
    // lchown changes the link itself; chown would follow it and change the owner of "target".
    ASSERT_EQ(lchown("shared/theirs", 1234, 1234), 0);
    AtomicFileWriter refused("shared/theirs");
    EXPECT_FALSE(refused.IsOpen());
    EXPECT_EQ(refused.ErrorText(), "Permission denied");
    EXPECT_EQ(ReadFile("target"), "mine");
    EXPECT_EQ(DirectoryNames("shared"), (std::vector<std::string>{"mine", "theirs"}));
    // The links of the folder's owner are trusted as well.
    ASSERT_EQ(chown("shared", 1234, 1234), 0);
    // The same link that was refused above now works, since the folder belongs to the link's
    // owner.
    EXPECT_EQ(save("shared/theirs", "theirs"), "");
    EXPECT_EQ(ReadFile("target"), "theirs");
}

// A save that is killed, again and again, leaves no temporary file behind once the next save
// has run, and the preset is always a whole one.
TEST_F(TempDirTest, KilledSavesLeaveNoTemporaryFiles)
{
    SpinnerGrid grid;
    grid.Resize(300, 300);
    grid.Reset(0.5f, 0.1f);
    // Made before the fork, so that parent and child hold the same contents and the parent can
    // tell a whole file from a partial one.
    const SettingsSnapshot snapshot = StartupSnapshot(&grid);
    const std::string whole = FormatSettings(snapshot);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                (void)SaveSettingsFile("0", snapshot);
            }
        }
        // The delay grows from 20 to 97 milliseconds over the twelve rounds, so the kill hits the
        // saves at different points.
        usleep(static_cast<useconds_t>(20000 + 7000 * round));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        // Until it is waited for, the killed child keeps its pid and its leftovers would seem to
        // belong to a running process.
        ASSERT_EQ(waitpid(child, nullptr, 0), child);
        // The child may be killed before its first save is complete, and then there is no preset
        // yet to compare.
        if (fs::exists("0.torvelle")) {
            ASSERT_EQ(ReadFile("0.torvelle"), whole) << "round " << round;
        }
    }
    ASSERT_TRUE(SaveSettingsFile("0", StartupSnapshot(nullptr)));
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"0.torvelle"});
}

// --- Atomic replacement when something fails ---

TEST_F(TempDirTest, FailedWriteLeavesTheOldPresetWholeAndNoTemporaryFile)
{
    ASSERT_TRUE(SaveSettingsFile("5", StartupSnapshot(nullptr)));
    const std::string old = ReadFile("5.torvelle");

    SpinnerGrid grid;
    // 10,000 "Vel" lines of at least 20 bytes come to some 200,000 bytes, far beyond the limit of
    // 4096 set below.
    grid.Resize(100, 100);
    grid.Reset(0.5f, 0.1f);
    // Starts as true, so the check after the block proves that the save itself reported the
    // failure.
    bool saved = true;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        saved = SaveSettingsFile("5", StartupSnapshot(&grid));
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFile("5.torvelle"), old);
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"5.torvelle"});
}

TEST_F(TempDirTest, TargetThatCannotBeReplacedLeavesNoTemporaryFile)
{
    // A directory in the file's place: the rename is refused.
    ASSERT_EQ(mkdir("7.torvelle", 0755), 0);
    EXPECT_FALSE(SaveSettingsFile("7", StartupSnapshot(nullptr)));
    EXPECT_TRUE(fs::is_directory("7.torvelle"));
    // A file where the directory should be: nothing can be created at all.
    WriteFile("notadir", "x");
    // The folder part names a regular file, so no temporary file can be created beside the target.
    EXPECT_FALSE(SaveSettingsFile("notadir/8", StartupSnapshot(nullptr)));
    EXPECT_EQ(ReadFile("notadir"), "x");
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"7.torvelle", "notadir"}));
}

// A small file system of our own in a private mount namespace (root only): the disk fills up
// or turns read-only under a save, as a real one can.
class SmallDiskTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The order matters. The process first gets a mount namespace of its own, then marks all
        // mounts private so that nothing spreads to the system's, and only then mounts over the
        // test directory. The namespace is not given back: tests that run later in this process
        // stay in it.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", ".", "tmpfs", 0, "size=64k") != 0) {
            // A skip in SetUp leaves out the test body but still runs TearDown, which is why the
            // mount is tracked in a flag.
            GTEST_SKIP() << "needs root to mount a small file system";
        }
        m_mounted = true;
        // The working directory still names the covered one: step back in to reach the mount.
        fs::current_path(fs::current_path());
    }

    void TearDown() override
    {
        if (m_mounted) {
            // Steps out of the mounted file system before it is detached, so that the base class
            // finds the covered directory under its path again.
            fs::current_path("/");
            umount2(m_dir.c_str(), MNT_DETACH);
        }
        TempDirTest::TearDown();
    }

    // Set once all three calls have succeeded; TearDown unmounts only then and would otherwise
    // touch a directory with nothing mounted on it.
    bool m_mounted = false;
};

TEST_F(SmallDiskTest, FullDiskOrReadOnlyDiskLeavesTheOldPresetWhole)
{
    ASSERT_TRUE(SaveSettingsFile("5", StartupSnapshot(nullptr)));
    const std::string old = ReadFile("5.torvelle");

    // 100 x 100 Vel lines need far more than the 64 KiB the disk has.
    SpinnerGrid grid;
    grid.Resize(100, 100);
    grid.Reset(0.5f, 0.1f);
    EXPECT_FALSE(SaveSettingsFile("5", StartupSnapshot(&grid)));
    EXPECT_EQ(ReadFile("5.torvelle"), old);
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"5.torvelle"});

    // Remounts the same file system, so preset 5 is still there. The saves that follow cover both
    // replacing a file and creating one.
    ASSERT_EQ(mount("tmpfs", ".", "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_FALSE(SaveSettingsFile("5", StartupSnapshot(nullptr)));
    EXPECT_FALSE(SaveSettingsFile("6", StartupSnapshot(nullptr)));
    EXPECT_EQ(ReadFile("5.torvelle"), old);
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"5.torvelle"});
}

// --- Slots ---

TEST_F(TempDirTest, SlotNamesAreDecimalNumbers)
{
    EXPECT_EQ(SlotName(0), "0");
    EXPECT_EQ(SlotName(7), "7");
    EXPECT_EQ(SlotName(999), "999");
    WriteFile("12.torvelle", "");
    EXPECT_TRUE(SlotStored(12));
    EXPECT_FALSE(SlotStored(1));
    EXPECT_TRUE(DeleteSettingsFile("12"));
    EXPECT_FALSE(SlotStored(12));
    // The second delete finds nothing and must say so, not report success.
    EXPECT_FALSE(DeleteSettingsFile("12"));
}

TEST_F(TempDirTest, DeleteRemovesFilesButNeverADirectory)
{
    ASSERT_EQ(mkdir("5.torvelle", 0755), 0);
    EXPECT_FALSE(DeleteSettingsFile("5"));
    EXPECT_TRUE(fs::is_directory("5.torvelle"));
    // A link goes, the file it names stays.
    WriteFile("kept", "x");
    ASSERT_EQ(symlink("kept", "6.torvelle"), 0);
    EXPECT_TRUE(DeleteSettingsFile("6"));
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"5.torvelle", "kept"}));
}

struct SlotTextCase {
    const char* text;
    // Empty when the number lies outside 0 to 999; text without a number gives "0" instead.
    std::optional<std::string> name;
};

// The number is read from the start of the text and the rest is dropped, so "3/../../outside"
// becomes "3" and no path typed into the box can leave the directory. The name is made from the
// number, hence "007" gives "7". The one text that is not a number must match whole: "ixnay!/x"
// gives "0".
TEST(SlotText, NamesOnlySlotsOfTheCurrentDirectory)
{
    const SlotTextCase cases[] = {
        {"0", "0"},
        {"7", "7"},
        {"999", "999"},
        {"007", "7"},
        {" +12abc", "12"},
        {"3/../../outside", "3"},
        {"../outside", "0"},  // no number: 0, as for "<" and ">"
        {"", "0"},
        {"ixnay!", "ixnay!"},  // the refusal text names its own preset
        {"ixnay!/x", "0"},
        {"1000", std::nullopt},
        {"-1", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const SlotTextCase& c : cases) {
        EXPECT_EQ(PresetNameFromText(c.text), c.name) << '"' << c.text << '"';
    }
}

TEST_F(TempDirTest, NoPresetsAtAll)
{
    // The first free slot is 1, not 0, even though slot 0 is empty too.
    EXPECT_EQ(FindFreeSlot(), 1);
    EXPECT_EQ(FindPrevSlot(1), std::nullopt);
    EXPECT_EQ(FindNextSlot(0), std::nullopt);
}

TEST_F(TempDirTest, WalksBetweenSlots0_3And7)
{
    for (const char* name : {"0.torvelle", "3.torvelle", "7.torvelle"}) {
        WriteFile(name, "");
    }
    EXPECT_EQ(FindPrevSlot(7), 3);
    EXPECT_EQ(FindPrevSlot(3), 0);
    EXPECT_EQ(FindPrevSlot(0), std::nullopt);
    EXPECT_EQ(FindNextSlot(0), 3);
    EXPECT_EQ(FindNextSlot(3), 7);
    EXPECT_EQ(FindNextSlot(7), std::nullopt);
    // Neither step looks at the slot it starts from.
    EXPECT_EQ(FindPrevSlot(4), 3);
    EXPECT_EQ(FindNextSlot(2), 3);
    // Any number is safe: the search stays within 0 to 999.
    EXPECT_EQ(FindPrevSlot(std::numeric_limits<int32_t>::max()), 7);
    EXPECT_EQ(FindPrevSlot(std::numeric_limits<int32_t>::min()), std::nullopt);
    // The search upwards starts below the range and must be raised to slot 0, which is stored and
    // therefore found.
    EXPECT_EQ(FindNextSlot(std::numeric_limits<int32_t>::min()), 0);
    EXPECT_EQ(FindNextSlot(std::numeric_limits<int32_t>::max()), std::nullopt);
    // No slot follows 999, so this must end without looking for a preset 1000.
    EXPECT_EQ(FindNextSlot(999), std::nullopt);
    // Slot 0 being stored does not make it free or not: it is never offered.
    EXPECT_EQ(FindFreeSlot(), 1);
}

TEST_F(TempDirTest, StoreNewFindsTheLowestGap)
{
    for (const char* name : {"1.torvelle", "2.torvelle", "4.torvelle"}) {
        WriteFile(name, "");
    }
    EXPECT_EQ(FindFreeSlot(), 3);
    // The argument is where the search begins and that slot counts too: 4 is taken, so 5 is the
    // answer although 3 is free.
    EXPECT_EQ(FindFreeSlot(4), 5);
    // A start below 1 is raised to 1, so the gap at 3 is found as without an argument.
    EXPECT_EQ(FindFreeSlot(-5), 3);
    EXPECT_EQ(FindFreeSlot(1000), std::nullopt);
}

TEST_F(TempDirTest, AnythingOfASlotsNameTakesItThoughOnlyAReadableFileIsLoaded)
{
    // A directory, a link to nothing and a file its owner may not read.
    ASSERT_EQ(mkdir("1.torvelle", 0755), 0);
    ASSERT_EQ(symlink("nowhere", "2.torvelle"), 0);
    WriteFile("3.torvelle", "W 3\n");
    // With no permission bits the file still occupies its name, and a store must not replace it
    // even though it could.
    ASSERT_EQ(chmod("3.torvelle", 0), 0);
    EXPECT_EQ(FindFreeSlot(), 4);
    // Steps pass over the directory and the dangling link.
    EXPECT_EQ(FindNextSlot(0), getuid() == 0 ? std::optional<int32_t>(3) : std::nullopt);

    SettingsSnapshot snapshot;
    const NewSlotStore store = StoreInNewSlot(snapshot);
    EXPECT_EQ(store.slot, 4);
    EXPECT_TRUE(store.stored);
    EXPECT_EQ(ReadFile("4.torvelle"), FormatSettings(snapshot));
    EXPECT_TRUE(fs::is_directory("1.torvelle"));
    EXPECT_TRUE(fs::is_symlink("2.torvelle"));
    struct stat info {};
    ASSERT_EQ(stat("3.torvelle", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0u);
    // The four bytes of "W 3\n": together with the unchanged mode they show that the file was not
    // replaced, without having to read it.
    EXPECT_EQ(info.st_size, 4);
}

TEST_F(TempDirTest, AllSlotsFromOneTo999Stored)
{
    for (int slot = 1; slot <= 999; ++slot) {
        WriteFile(SlotName(slot) + ".torvelle", "");
    }
    EXPECT_EQ(FindFreeSlot(), std::nullopt);
    const NewSlotStore full = StoreInNewSlot(SettingsSnapshot{});
    // No slot at all marks a full folder. In other failures the slot that was tried is given
    // together with the reason.
    EXPECT_EQ(full.slot, std::nullopt);
    EXPECT_FALSE(full.stored);
    EXPECT_EQ(DirectoryNames().size(), 999u);
    ASSERT_TRUE(DeleteSettingsFile("999"));
    // With all others taken, 999 is the last slot that can be offered, so the search must include
    // its upper end.
    EXPECT_EQ(FindFreeSlot(), 999);
}

// A preset folder that cannot be looked into is no full one: the store stops at slot 1 and
// says why, as "sto ovr" would, and writes nothing.
TEST_F(TempDirTest, StoreNewReportsAFolderItCannotLookInto)
{
    WriteFile("plain", "not a folder\n");
    struct FolderGuard {
        // The preset folder is a global setting. The destructor sets it again even when an ASSERT
        // leaves the test early, so later tests are not affected.
        ~FolderGuard() { SetPresetFolder(""); }
    } guard;
    SetPresetFolder("plain");
    int error = 0;
    // When the lookup itself fails the slot counts as taken, so an unknown state cannot lead to a
    // file being replaced; `error` tells this apart from a slot that is really in use.
    EXPECT_TRUE(SlotTaken(1, &error));
    EXPECT_EQ(error, ENOTDIR);
    // This result is the same as for a full folder. StoreInNewSlot below gives the difference
    // through its slot and its reason.
    EXPECT_EQ(FindFreeSlot(), std::nullopt);

    const NewSlotStore store = StoreInNewSlot(SettingsSnapshot{});
    EXPECT_EQ(store.slot, 1);
    EXPECT_FALSE(store.stored);
    EXPECT_EQ(store.why, "Not a directory");
    std::string why;
    EXPECT_FALSE(SaveSettingsFile("1", SettingsSnapshot{}, &why));
    EXPECT_EQ(store.why, why);
    EXPECT_EQ(ReadFile("plain"), "not a folder\n");
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"plain"});

    // A folder that is there again: the error is gone and slot 1 is free.
    SetPresetFolder(m_dir.string());
    // `error` still holds ENOTDIR from above, so this also proves that a successful lookup resets
    // it.
    EXPECT_FALSE(SlotTaken(1, &error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(StoreInNewSlot(SettingsSnapshot{}).stored);
    EXPECT_TRUE(SlotTaken(1, &error));
    EXPECT_EQ(error, 0);
}

// Two programs storing new presets into one directory at the same time: every store gets a
// slot of its own and no file is replaced.
TEST_F(TempDirTest, ConcurrentStoresNeverReplaceEachOther)
{
    constexpr int kStores = 150;
    std::vector<pid_t> children;
    for (int32_t writer = 1; writer <= 2; ++writer) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            SettingsSnapshot snapshot;
            // Marks each file with the process that wrote it, so the parent can count the files
            // per writer afterwards.
            snapshot.resetMode = writer;
            int stored = 0;
            for (int i = 0; i < kStores; ++i) {
                stored += StoreInNewSlot(snapshot).stored ? 1 : 0;
            }
            // A failed expectation in the child would not reach the parent's results, so the
            // outcome travels in the exit status.
            _exit(stored == kStores ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a store failed";
    }
    std::vector<std::string> expected;
    // Index 0 collects files whose first line names neither writer; any such file makes one of the
    // two counts below fall short.
    int byWriter[3] = {0, 0, 0};
    // Each store takes the lowest free slot, so 2 x 150 stores must fill exactly the slots 1 to
    // 300. A replaced file would leave fewer names and a count below 150.
    for (int32_t slot = 1; slot <= 2 * kStores; ++slot) {
        expected.push_back(SlotName(slot) + ".torvelle");
        RecordingTarget target;
        ASSERT_TRUE(LoadSettingsFile(SlotName(slot), target)) << slot;
        const std::vector<std::string> lines = target.Lines();
        ASSERT_FALSE(lines.empty());
        ++byWriter[lines.front() == "ResetMode 1" ? 1 : lines.front() == "ResetMode 2" ? 2 : 0];
    }
    // Sorted as text to match the listing, where "10.torvelle" comes before "2.torvelle".
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DirectoryNames(), expected);
    EXPECT_EQ(byWriter[1], kStores);
    EXPECT_EQ(byWriter[2], kStores);
}

}  // namespace
