#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "panel/help_page.h"
#include "panel/main_dlg.h"
#include "res/resource.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A current directory and two folders the host names, side by side; the process runs in an
// empty folder, so no page is below its current directory.
class HelpPageTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        for (const char* folder : {"cwd", "installed", "build"}) {
            fs::create_directories(m_dir / folder);
        }
    }

    std::vector<std::string> Folders() const
    {
        // The installed folder as a host names it: relative to the program's own folder.
        return {(m_dir / "cwd" / ".." / "installed").string(), (m_dir / "build").string()};
    }

    static void Touch(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        WriteFile(path, "<html></html>\n");
    }
};

// What the help button hands to a display.
class HelpHost final : public NullHost {
public:
    void ShowMessageBox(std::string_view caption, std::string_view text) override
    {
        said.push_back("box " + std::string(caption) + " | " + std::string(text));
    }
    void OpenFile(const std::string& absolutePath) override
    {
        said.push_back("open " + absolutePath);
    }

    std::vector<std::string> said;
};

}  // namespace

TEST_F(HelpPageTest, TheCurrentDirectoryComesFirstThenEachFolderInTurn)
{
    const fs::path cwd = m_dir / "cwd";
    const fs::path local = cwd / "docs" / "torvelle.html";
    const fs::path installed = m_dir / "installed" / "torvelle.html";
    const fs::path built = m_dir / "build" / "torvelle.html";

    EXPECT_EQ(FindHelpPage(cwd, Folders()), std::nullopt);
    EXPECT_EQ(FindHelpPage(cwd, {}), std::nullopt);

    // The build tree's page is found; the installed one, named through "..", comes before it
    // and is given without the "..".
    Touch(built);
    EXPECT_EQ(FindHelpPage(cwd, Folders()), built);
    Touch(installed);
    EXPECT_EQ(FindHelpPage(cwd, Folders()), installed);

    // A directory of the page's name below the current directory is not the page.
    fs::create_directories(local);
    EXPECT_EQ(FindHelpPage(cwd, Folders()), installed);
    fs::remove(local);

    // The page below the current directory wins; an empty current directory is skipped.
    Touch(local);
    EXPECT_EQ(FindHelpPage(cwd, Folders()), local);
    EXPECT_EQ(FindHelpPage(fs::path(), Folders()), installed);
}

TEST_F(HelpPageTest, TheButtonOpensThePageOrSaysWhereItLooked)
{
    HelpHost host;
    CTorvelleDlg dlg;
    dlg.SetHelpFolders(Folders());
    dlg.Create(&host);

    dlg.Send(input::Click{IDC_HELP_BUTTON});
    ASSERT_EQ(host.said.size(), 1u);
    EXPECT_EQ(host.said[0], "box Torvelle | The help page torvelle.html cannot be found. It was "
                            "looked for in docs below the current folder, in " +
                                (m_dir / "installed").string() + ", in " +
                                (m_dir / "build").string() + ".");

    Touch(m_dir / "build" / "torvelle.html");
    dlg.Send(input::Click{IDC_HELP_BUTTON});
    ASSERT_EQ(host.said.size(), 2u);
    EXPECT_EQ(host.said[1], "open " + (m_dir / "build" / "torvelle.html").string());
}

TEST_F(HelpPageTest, WithoutFoldersThePageBelowTheCurrentDirectoryIsOpenedUnchecked)
{
    // The browser serves the page itself: nothing is looked for and nothing is said.
    HelpHost host;
    CTorvelleDlg dlg;
    dlg.Create(&host);
    dlg.Send(input::Click{IDC_HELP_BUTTON});
    ASSERT_EQ(host.said.size(), 1u);
    EXPECT_EQ(host.said[0], "open " + (fs::current_path() / "docs" / "torvelle.html").string());
}
