#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "panel/help_page.h"

namespace fs = std::filesystem;

namespace {

class HelpPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() /
                 ("torvelle-help-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "cwd");
        fs::create_directories(m_root / "doc");
    }
    void TearDown() override { fs::remove_all(m_root); }

    static void Touch(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "<html></html>\n";
    }

    fs::path m_root;
};

}  // namespace

TEST_F(HelpPageTest, TheCurrentDirectoryComesFirstThenTheInstalledPage)
{
    const fs::path cwd = m_root / "cwd";
    const fs::path doc = m_root / "doc";
    const fs::path local = cwd / "docs" / "torvelle.html";
    const fs::path installed = doc / "torvelle.html";

    // Neither exists: the page below the current directory, as ever.
    EXPECT_EQ(FindHelpPage(cwd, doc), local);
    EXPECT_EQ(FindHelpPage(cwd, fs::path()), local);

    // Only the installed page: it is found.
    Touch(installed);
    EXPECT_EQ(FindHelpPage(cwd, doc), installed);

    // A directory of the page's name below the current directory is not the page.
    fs::create_directories(local);
    EXPECT_EQ(FindHelpPage(cwd, doc), installed);
    fs::remove(local);

    // Both: the one below the current directory wins.
    Touch(local);
    EXPECT_EQ(FindHelpPage(cwd, doc), local);
}

TEST(HelpPage, InstalledDirectoryIsWhereTheInstallPutsThePage)
{
    const fs::path dir = InstalledDocDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(dir.is_absolute());
    EXPECT_EQ(dir.filename(), "torvelle");
    EXPECT_EQ(dir.parent_path().filename(), "doc");
}
