#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "field/shared_random.h"
#include "field/spin_params.h"
#include "panel/main_dlg.h"
#include "presets/preset_folder.h"
#include "test_support.h"

// A fresh process state and a main window started in an empty temporary directory, so that
// no preset is loaded unless a test writes one.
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

    const Spinner& Cell(int col, int row) const
    {
        return dlg->m_grid.cells[static_cast<size_t>(row) * dlg->m_grid.across + col];
    }

    std::unique_ptr<CTorvelleDlg> dlg;
};
