#include <gtest/gtest.h>

#include <filesystem>

#include "panel/help_page.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A current directory and an installed documentation directory side by side.
class HelpPageTest : public TempDirTest {
protected:
    HelpPageTest() : TempDirTest(Enter::No) {}

    void SetUp() override
    {
        TempDirTest::SetUp();
        fs::create_directories(m_dir / "cwd");
        fs::create_directories(m_dir / "doc");
    }

    static void Touch(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        WriteFile(path, "<html></html>\n");
    }
};

}  // namespace

TEST_F(HelpPageTest, TheCurrentDirectoryComesFirstThenTheInstalledPage)
{
    const fs::path cwd = m_dir / "cwd";
    const fs::path doc = m_dir / "doc";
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
