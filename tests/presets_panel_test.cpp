#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "startup_preset.h"
#include "dialog_fixture.h"
#include "field/number_text.h"
#include "field/spin_params.h"

namespace fs = std::filesystem;

namespace {

// Records the notices the window shows; everything else a display does is ignored.
class RecordingHost final : public NullHost {
public:
    void ShowMessageBox(std::string_view caption, std::string_view text) override
    {
        messages.push_back(std::string(caption) + " | " + std::string(text));
    }

    std::vector<std::string> messages;
};

// The panel as a preset sees it.
struct PanelState {
    std::vector<std::string> texts;
    std::vector<int> checks;
    std::vector<uint8_t> flags;
    int32_t resetMode;
    float rotCenX;
    float rotCenY;
    std::vector<std::pair<float, float>> velocities;
};

class PresetPanelTest : public DialogTest {
protected:
    std::vector<Control*> Boxes() const
    {
        return {dlg->m_editAcross,  dlg->m_editDown,   dlg->m_editLen,
                dlg->m_editRotRad,  dlg->m_editRotOff, dlg->m_editRotFac,
                dlg->m_editReverse, dlg->m_editRecenter};
    }

    std::vector<Control*> Checks() const
    {
        return {dlg->m_chkDot, dlg->m_chkDash, dlg->m_chkTail, dlg->m_chkCross};
    }

    PanelState Capture() const
    {
        PanelState state;
        for (Control* box : Boxes()) {
            state.texts.push_back(box->GetText());
        }
        for (Control* box : Checks()) {
            state.checks.push_back(box->GetCheck());
        }
        state.flags = {SpinParams.DrawDot, SpinParams.DrawDash, SpinParams.DrawTail,
                       SpinParams.DrawCross};
        state.resetMode = SpinParams.ResetMode;
        state.rotCenX = SpinParams.RotCenX;
        state.rotCenY = SpinParams.RotCenY;
        for (int64_t i = 0; i < dlg->m_grid.CellCount(); ++i) {
            state.velocities.emplace_back(dlg->m_grid.cells[i].velX, dlg->m_grid.cells[i].velY);
        }
        return state;
    }

    // A panel that differs from the start-up one in every value a preset holds.
    void ChangeEverything()
    {
        dlg->OnModeUp();  // reset mode 1 before the size changes, so the resets use it
        dlg->m_editAcross->SetText("5");
        dlg->m_editDown->SetText("4");
        dlg->m_editLen->SetText("1.5");
        dlg->m_editRotRad->SetText(".01");
        dlg->m_editRotOff->SetText(".2");
        dlg->m_editRotFac->SetText("-2");
        dlg->m_editReverse->SetText("30");
        dlg->m_editRecenter->SetText("40");
        dlg->m_chkDot->Click();
        dlg->m_chkDash->Click();
        dlg->m_chkCross->Click();
        SpinParams.RotCenX = 0.3125f;
        SpinParams.RotCenY = 0.123456789f;
        for (int i = 0; i < 7; ++i) {
            dlg->StepFrame();
        }
    }

    bool AllCellsEqual() const
    {
        const SpinnerGrid& grid = dlg->m_grid;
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
    CTorvelleDlg& d = Start();
    d.OnStoreOver();
    const std::string text = ReadFile("0.torvelle");
    ASSERT_EQ(text.rfind(kStartupKeyLines, 0), 0u) << text;
    const std::vector<std::string> lines = SplitLines(text);
    ASSERT_EQ(lines.size(), 18u + 2u + 121u);
    EXPECT_EQ(lines[18], "");
    EXPECT_EQ(lines[19], "# Phase/Velocity info:");
    // A fresh reset in mode 0 gives every cell the same vector of length 0.7.
    EXPECT_EQ(lines[20], "Vel    0.69    0.14");
    EXPECT_EQ(std::count(lines.begin() + 20, lines.end(), lines[20]), 121);

    d.m_chkPhase->Click();
    ASSERT_FALSE(d.m_storePhase);
    d.OnStoreOver();
    EXPECT_EQ(ReadFile("0.torvelle"), kStartupKeyLines);

    // Check states are written masked with 3.
    d.m_chkDash->SetCheck(4);
    d.m_chkCross->SetCheck(7);
    d.OnStoreOver();
    const std::vector<std::string> masked = SplitLines(ReadFile("0.torvelle"));
    ASSERT_EQ(masked.size(), 18u);
    EXPECT_EQ(masked[13], "            DrawDash          0");
    EXPECT_EQ(masked[15], "           DrawCross          3");
}

TEST_F(PresetPanelTest, LoadRestoresTheSavedPanelIntoAChangedOne)
{
    CTorvelleDlg& d = Start();
    ChangeEverything();
    const PanelState saved = Capture();
    d.SaveSettings("3");

    // Another panel: the start-up values again, then other boxes and vectors.
    d.OnModeDown();
    d.m_editAcross->SetText("11");
    d.m_editLen->SetText(".7");
    d.m_editRotFac->SetText("1.0");
    d.m_editReverse->SetText("0");
    d.m_chkDot->Click();
    d.m_chkTail->Click();
    d.StepFrame();
    d.m_chkPhase->Click();
    d.OnFastForward();
    d.m_editSlot->SetText("12");
    ASSERT_NE(Capture().texts, saved.texts);

    d.LoadSettings("3");
    const PanelState loaded = Capture();
    EXPECT_EQ(loaded.texts, saved.texts);
    EXPECT_EQ(loaded.checks, saved.checks);
    EXPECT_EQ(loaded.flags, saved.flags);
    EXPECT_EQ(loaded.flags, (std::vector<uint8_t>{1, 0, 0, 1}));
    EXPECT_EQ(loaded.resetMode, 1);
    EXPECT_NEAR(loaded.rotCenX, saved.rotCenX, 5e-7);
    EXPECT_NEAR(loaded.rotCenY, saved.rotCenY, 5e-7);
    EXPECT_EQ(SpinParams.Len, 1.5f);
    EXPECT_EQ(SpinParams.RotFac, -2.0f);
    EXPECT_EQ(d.m_reversePeriod, 30);
    EXPECT_EQ(d.m_recenterPeriod, 40);
    ASSERT_EQ(loaded.velocities.size(), 20u);
    for (size_t i = 0; i < loaded.velocities.size(); ++i) {
        EXPECT_NEAR(loaded.velocities[i].first, saved.velocities[i].first, 0.0051) << i;
        EXPECT_NEAR(loaded.velocities[i].second, saved.velocities[i].second, 0.0051) << i;
    }
    // Not stored in a preset.
    EXPECT_EQ(d.m_chkPhase->GetCheck(), 0);
    EXPECT_FALSE(d.m_storePhase);
    EXPECT_EQ(d.m_speed, 3.0f);
    EXPECT_EQ(d.m_editSlot->GetText(), "12");
}

TEST_F(PresetPanelTest, StartupLoadsSlot0OverTheDefaults)
{
    WriteFile("0.torvelle", "W 5\nDrawDot 1\nDrawDash 0\nRecenter 9\n");
    CTorvelleDlg& d = Start();
    EXPECT_EQ(d.m_editAcross->GetText(), "5");
    EXPECT_EQ(d.m_editDown->GetText(), "11");
    EXPECT_EQ(d.m_grid.across, 5);
    EXPECT_EQ(SpinParams.DrawDot, 1);
    EXPECT_EQ(SpinParams.DrawDash, 0);
    EXPECT_EQ(d.m_recenterPeriod, 9);
    EXPECT_EQ(d.m_editSlot->GetText(), "0");
}

TEST_F(PresetPanelTest, EveryPresetLivesInThePresetFolderAndNoneInTheCurrentDirectory)
{
    // A start-up preset in each place: only the folder's is loaded.
    WriteFile("0.torvelle", "W 4\n");
    for (const char* folder : {"presets/", "presets"}) {
        SCOPED_TRACE(folder);
        fs::remove_all("presets");
        fs::create_directory("presets");
        WriteFile("presets/0.torvelle", "W 6\n");
        WriteFile("presets/5.torvelle", "W 5\n");
        SetPresetFolder(folder);
        CTorvelleDlg& d = Start();
        EXPECT_EQ(d.m_editAcross->GetText(), "6");

        d.OnNextSlot();
        EXPECT_EQ(d.m_editSlot->GetText(), "5");
        EXPECT_EQ(d.m_editAcross->GetText(), "5");
        d.OnStoreNew();
        EXPECT_EQ(d.m_editSlot->GetText(), "1");
        d.OnStoreOver();
        d.OnDeleteSlot();
        d.OnStoreNew();
        EXPECT_EQ(d.m_editSlot->GetText(), "1");
        d.OnStoreNew();
        EXPECT_EQ(d.m_editSlot->GetText(), "2");
        d.OnDeleteSlot();

        std::vector<std::string> inFolder;
        for (const auto& entry : fs::directory_iterator("presets")) {
            inFolder.push_back(entry.path().filename().string());
        }
        std::sort(inFolder.begin(), inFolder.end());
        EXPECT_EQ(inFolder, (std::vector<std::string>{"0.torvelle", "1.torvelle", "5.torvelle"}));
        EXPECT_FALSE(fs::exists("1.torvelle"));
        EXPECT_EQ(ReadFile("0.torvelle"), "W 4\n");
    }
}

TEST_F(PresetPanelTest, FileOfOnlyCommentsRunsTheResetBeforeReading)
{
    CTorvelleDlg& d = Start();
    d.OnModeUp();
    d.OnModeUp();
    d.m_editReverse->SetText("10");
    d.m_editRecenter->SetText("20");
    SpinParams.RotCenX = 0.1f;
    SpinParams.RotCenY = 0.2f;
    // The boxes only, against their flags (Dash set, the others clear); a state of 2 counts
    // as set.
    d.m_chkDot->SetCheck(1);
    d.m_chkDash->SetCheck(0);
    d.m_chkTail->SetCheck(2);
    d.m_chkCross->SetCheck(3);
    ASSERT_EQ(Capture().flags, (std::vector<uint8_t>{0, 1, 0, 0}));
    d.StepFrame();
    const PanelState before = Capture();

    WriteFile("1.torvelle", "# nothing here\n\n   \n#W 3\n");
    d.LoadSettings("1");
    EXPECT_EQ(SpinParams.ResetMode, 0);
    EXPECT_EQ(SpinParams.RotCenX, 0.5f);
    EXPECT_EQ(SpinParams.RotCenY, 0.5f);
    EXPECT_EQ(d.m_editReverse->GetText(), "0");
    EXPECT_EQ(d.m_editRecenter->GetText(), "0");
    EXPECT_EQ(d.m_reversePeriod, 0);
    EXPECT_EQ(d.m_recenterPeriod, 0);
    EXPECT_EQ(Capture().flags, (std::vector<uint8_t>{1, 0, 1, 1}));
    const PanelState after = Capture();
    EXPECT_EQ(after.velocities, before.velocities);
    EXPECT_EQ(std::vector<std::string>(after.texts.begin(), after.texts.begin() + 6),
              std::vector<std::string>(before.texts.begin(), before.texts.begin() + 6));

    // A file that cannot be opened changes nothing at all, not even the reset.
    d.m_editReverse->SetText("10");
    d.LoadSettings("2");
    EXPECT_EQ(d.m_editReverse->GetText(), "10");
}

TEST_F(PresetPanelTest, UnchangedSizeStillResetsAndVelLinesOverwriteTheReset)
{
    CTorvelleDlg& d = Start();
    for (int i = 0; i < 5; ++i) {
        d.StepFrame();
    }
    ASSERT_FALSE(AllCellsEqual());
    WriteFile("4.torvelle", "W 11\nH 11\n");
    d.LoadSettings("4");
    EXPECT_TRUE(AllCellsEqual());
    EXPECT_NEAR(std::hypot(d.m_grid.cells[0].velX, d.m_grid.cells[0].velY), 0.7, 1e-6);

    WriteFile("5.torvelle", "W 11\nH 11\nVel 1 2\nVel -3 4");
    d.LoadSettings("5");
    EXPECT_EQ(d.m_grid.cells[0].velX, 1.0f);
    EXPECT_EQ(d.m_grid.cells[0].velY, 2.0f);
    EXPECT_EQ(d.m_grid.cells[1].velX, -3.0f);
    EXPECT_EQ(d.m_grid.cells[1].velY, 4.0f);
    EXPECT_EQ(d.m_grid.cells[2].velX, d.m_grid.cells[120].velX);
}

TEST_F(PresetPanelTest, TextValuesGoIntoTheBoxesAsTheyStand)
{
    CTorvelleDlg& d = Start();
    // A value that is no number: the box shows it and its handler reads 0.
    WriteFile("6.torvelle", "W abc\n");
    d.LoadSettings("6");
    EXPECT_EQ(d.m_editAcross->GetText(), "abc");
    EXPECT_EQ(d.m_grid.across, 0);
    EXPECT_EQ(d.m_grid.CellCount(), 0);
    // Vel lines on a grid without cells are ignored.
    WriteFile("7.torvelle", "W 0\nVel 1 1\n");
    d.LoadSettings("7");
    EXPECT_EQ(d.m_grid.CellCount(), 0);

    // An empty box is saved as a key without value, and loading it leaves the box alone.
    d.m_editAcross->SetText("11");
    d.m_editLen->SetText("");
    d.SaveSettings("8");
    d.m_editLen->SetText("2");
    d.LoadSettings("8");
    EXPECT_EQ(d.m_editLen->GetText(), "2");
    EXPECT_EQ(d.m_editAcross->GetText(), "11");
}

// --- The slot buttons ---

TEST_F(PresetPanelTest, WithNoPresetsStoreNewUsesSlot1)
{
    CTorvelleDlg& d = Start();
    d.OnPrevSlot();
    d.OnNextSlot();
    EXPECT_EQ(d.m_editSlot->GetText(), "0");
    d.OnStoreNew();
    EXPECT_EQ(d.m_editSlot->GetText(), "1");
    EXPECT_TRUE(fs::exists("1.torvelle"));
    d.OnPrevSlot();  // no slot 0 file
    EXPECT_EQ(d.m_editSlot->GetText(), "1");
    d.OnStoreNew();
    EXPECT_EQ(d.m_editSlot->GetText(), "2");
}

TEST_F(PresetPanelTest, StepsThroughStoredSlotsAndLoadsEach)
{
    for (const char* slot : {"0", "3", "7"}) {
        WriteFile(std::string(slot) + ".torvelle", std::string("W ") + slot + "\n");
    }
    CTorvelleDlg& d = Start();  // loads slot 0: W 0
    d.m_editSlot->SetText("7");
    d.OnPrevSlot();
    EXPECT_EQ(d.m_editSlot->GetText(), "3");
    EXPECT_EQ(d.m_editAcross->GetText(), "3");
    d.OnPrevSlot();
    EXPECT_EQ(d.m_editSlot->GetText(), "0");
    EXPECT_EQ(d.m_editAcross->GetText(), "0");
    d.OnPrevSlot();
    EXPECT_EQ(d.m_editSlot->GetText(), "0");
    d.OnNextSlot();
    EXPECT_EQ(d.m_editSlot->GetText(), "3");
    d.OnNextSlot();
    EXPECT_EQ(d.m_editSlot->GetText(), "7");
    EXPECT_EQ(d.m_editAcross->GetText(), "7");
    d.m_editAcross->SetText("9");
    d.OnNextSlot();  // nothing above 7: no load
    EXPECT_EQ(d.m_editSlot->GetText(), "7");
    EXPECT_EQ(d.m_editAcross->GetText(), "9");
    d.m_editSlot->SetText("999");
    d.OnNextSlot();
    EXPECT_EQ(d.m_editSlot->GetText(), "999");
}

TEST_F(PresetPanelTest, DeleteRefusesSlot0AndDeletesOthers)
{
    CTorvelleDlg& d = Start();
    d.OnStoreOver();
    ASSERT_TRUE(fs::exists("0.torvelle"));
    d.OnDeleteSlot();
    EXPECT_EQ(d.m_editSlot->GetText(), "ixnay!");
    EXPECT_TRUE(fs::exists("0.torvelle"));

    d.OnPrevSlot();  // "ixnay!" reads as 0
    EXPECT_EQ(d.m_editSlot->GetText(), "ixnay!");
    d.OnStoreOver();  // a file no step visits
    EXPECT_TRUE(fs::exists("ixnay!.torvelle"));
    d.OnDeleteSlot();
    EXPECT_FALSE(fs::exists("ixnay!.torvelle"));
    EXPECT_EQ(d.m_editSlot->GetText(), "ixnay!");

    WriteFile("4.torvelle", "W 4\n");
    d.OnNextSlot();
    EXPECT_EQ(d.m_editSlot->GetText(), "4");
    EXPECT_EQ(d.m_editAcross->GetText(), "4");

    d.m_editSlot->SetText("5");
    d.OnStoreOver();
    ASSERT_TRUE(fs::exists("5.torvelle"));
    d.OnDeleteSlot();
    EXPECT_FALSE(fs::exists("5.torvelle"));
    EXPECT_EQ(d.m_editSlot->GetText(), "5");
    EXPECT_EQ(d.m_editAcross->GetText(), "4");
    d.OnDeleteSlot();  // already gone
    d.OnStoreOver();
    EXPECT_TRUE(fs::exists("5.torvelle"));

    d.m_editSlot->SetText("ixnay!");
    d.OnStoreNew();
    EXPECT_EQ(d.m_editSlot->GetText(), "1");
}

TEST_F(PresetPanelTest, StoreNewPassesOverASlotHeldByADirectory)
{
    CTorvelleDlg& d = Start();
    ASSERT_TRUE(fs::create_directory("1.torvelle"));
    for (const char* slot : {"2", "3", "4"}) {
        d.OnStoreNew();
        EXPECT_EQ(d.m_editSlot->GetText(), slot);
        EXPECT_EQ(ReadFile(std::string(slot) + ".torvelle").rfind(kStartupKeyLines, 0), 0u);
    }
    EXPECT_TRUE(fs::is_empty("1.torvelle"));

    // "X" on it leaves the directory alone.
    d.m_editSlot->SetText("1");
    d.OnDeleteSlot();
    EXPECT_TRUE(fs::is_directory("1.torvelle"));
    EXPECT_EQ(d.m_editSlot->GetText(), "1");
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
    const fs::path work = m_dir / "work";
    ASSERT_TRUE(fs::create_directory(work));
    fs::current_path(work);
    CTorvelleDlg& d = Start();
    for (const SlotTextCase& c : cases) {
        SCOPED_TRACE(std::string("slot text \"") + c.text + "\"");
        for (const auto& entry : fs::directory_iterator(work)) {
            fs::remove_all(entry.path());
        }
        // Files an old reading of the text would reach.
        WriteFile("1000.torvelle", "W 5\n");
        WriteFile("-1.torvelle", "W 5\n");
        d.m_editSlot->SetText(c.text);
        d.OnStoreOver();
        std::vector<std::string> expected = {"-1.torvelle", "1000.torvelle"};
        if (*c.stored != '\0') {
            expected.push_back(c.stored);
            EXPECT_EQ(ReadFile(c.stored).rfind(kStartupKeyLines, 0), 0u);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(DirectoryNames(work), expected);
        EXPECT_EQ(DirectoryNames(m_dir), std::vector<std::string>{"work"});

        d.OnDeleteSlot();
        EXPECT_EQ(d.m_editSlot->GetText(), c.afterDelete);
        if (*c.stored != '\0' && std::string(c.afterDelete) != "ixnay!") {
            std::erase(expected, c.stored);
        }
        EXPECT_EQ(DirectoryNames(work), expected);
    }
}

TEST_F(PresetPanelTest, FullSlotsShowTheNoticeAndStoreNothing)
{
    RecordingHost host;
    CTorvelleDlg& d = Start(&host);
    for (int slot = 1; slot <= 999; ++slot) {
        WriteFile(FormatFixed(slot, 0) + ".torvelle", "");
    }
    d.m_editSlot->SetText("17");
    d.OnStoreNew();
    EXPECT_EQ(host.messages, std::vector<std::string>{
                                 "No More Room to Store Settings | No Really, i checked 1,000 files!"});
    EXPECT_EQ(d.m_editSlot->GetText(), "17");
    EXPECT_EQ(ReadFile("17.torvelle"), "");
    EXPECT_FALSE(fs::exists("0.torvelle"));

    // Without a host the notice is skipped, and still nothing is stored.
    dlg.reset();
    CTorvelleDlg& bare = Start(nullptr);
    bare.OnStoreNew();
    EXPECT_EQ(bare.m_editSlot->GetText(), "0");
    EXPECT_FALSE(fs::exists("0.torvelle"));
}

}  // namespace
