#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/state_view.h"
#include "dialog_internals.h"
#include "field/shared_random.h"
#include "field/spin_params.h"
#include "panel/main_dlg.h"
#include "res/resource.h"
#include "presets/preset_folder.h"
#include "test_support.h"

// A fresh process state and a main window started in an empty temporary directory, so that
// no preset is loaded unless a test writes one. The helpers drive the window through Send as
// a host would and read it through StateView; Grid and Internals reach further.
class DialogTest : public TempDirTest {
protected:
    void SetUp() override
    {
        SpinParams = SpinParamBlock{};
        g_random.Restart();
        TempDirTest::SetUp();
    }

    void TearDown() override
    {
        dlg.reset();
        SetPresetFolder("");
        TempDirTest::TearDown();
        SpinParams = SpinParamBlock{};
    }

    CTorvelleDlg& Start(Host* host = nullptr)
    {
        dlg = std::make_unique<CTorvelleDlg>();
        dlg->Create(host);
        return *dlg;
    }

    // Each of these controls exists and takes the input.
    void Click(int id) { EXPECT_TRUE(dlg->Send(input::Click{id})) << "control " << id; }
    void SetText(int id, std::string_view text)
    {
        EXPECT_TRUE(dlg->Send(input::SetText{id, std::string(text)})) << "control " << id;
    }
    void SetCheck(int id, int state)
    {
        EXPECT_TRUE(dlg->Send(input::SetCheck{id, state})) << "control " << id;
    }
    // False when the box refuses the keystroke.
    bool Type(int id, char c) { return dlg->Send(input::Type{id, c}); }
    void Paint() { EXPECT_TRUE(dlg->Send(input::Paint{})); }

    const std::string& Text(int id) const { return dlg->FindControl(id)->GetText(); }
    int CheckOf(int id) const { return dlg->FindControl(id)->GetCheck(); }
    StateView State() const { return StateView(*dlg); }

    SpinnerGrid& Grid() { return DialogInternals::Grid(*dlg); }
    const SpinnerGrid& Grid() const { return DialogInternals::Grid(*dlg); }
    void StepFrame() { DialogInternals::StepFrame(*dlg); }
    void SaveSettings(const std::string& name) { DialogInternals::SaveSettings(*dlg, name); }
    void LoadSettings(const std::string& name) { DialogInternals::LoadSettings(*dlg, name); }

    const Spinner& Cell(int col, int row) const
    {
        return Grid().cells[static_cast<size_t>(row) * Grid().across + col];
    }

    std::unique_ptr<CTorvelleDlg> dlg;
};
