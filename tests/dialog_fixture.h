#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "field/shared_random.h"
#include "field/spin_params.h"
#include "panel/main_dlg.h"

// A fresh process state and a main window started in an empty temporary directory, so that
// no preset is loaded unless a test writes one.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SpinParams = SpinParamBlock{};
        g_random.Restart();
        m_oldDir = std::filesystem::current_path();
        m_dir = std::filesystem::temp_directory_path() /
                ("torvelle-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
    }

    void TearDown() override
    {
        dlg.reset();
        std::filesystem::current_path(m_oldDir);
        std::filesystem::remove_all(m_dir);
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
    std::filesystem::path m_dir;

private:
    std::filesystem::path m_oldDir;
};
