#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hosts/common/command_line.h"
#include "hosts/common/frame_rate.h"

namespace {

std::optional<CommandLine> Parse(std::vector<const char*> args, std::string& error)
{
    args.insert(args.begin(), "torvelle");
    return ParseCommandLine(static_cast<int>(args.size()), args.data(), error);
}

}  // namespace

TEST(CommandLineTest, OptionsAsGiven)
{
    using Mode = CommandLine::Mode;
    const struct {
        const char* name;
        std::vector<const char*> args;
        Mode mode;
        std::string script;
        bool fullScreen;
        bool fps;
        std::optional<int> preset;
    } cases[] = {
        {"nothing", {}, Mode::Window, "", false, false, std::nullopt},
        {"help", {"--help"}, Mode::Help, "", false, false, std::nullopt},
        {"short help", {"-h"}, Mode::Help, "", false, false, std::nullopt},
        {"version", {"--version"}, Mode::Version, "", false, false, std::nullopt},
        {"short version", {"-v"}, Mode::Version, "", false, false, std::nullopt},
        {"script", {"--script", "a.txt"}, Mode::Script, "a.txt", false, false, std::nullopt},
        {"script with =", {"--script=a b.txt"}, Mode::Script, "a b.txt", false, false, std::nullopt},
        {"one dash", {"-script", "a.txt"}, Mode::Script, "a.txt", false, false, std::nullopt},
        {"one dash with =", {"-script=a.txt"}, Mode::Script, "a.txt", false, false, std::nullopt},
        {"standard input", {"--script", "-"}, Mode::Script, "-", false, false, std::nullopt},
        {"dash file after --", {"--script", "--", "-x.txt"}, Mode::Script, "-x.txt", false, false,
         std::nullopt},
        {"dash file", {"--script", "-x.txt"}, Mode::Script, "-x.txt", false, false, std::nullopt},
        {"bytes kept", {"--script", "caf\xe9.txt"}, Mode::Script, "caf\xe9.txt", false, false,
         std::nullopt},
        {"window options", {"--fullscreen", "--fps", "--preset", "7"}, Mode::Window, "", true,
         true, 7},
        {"preset =", {"--preset=0"}, Mode::Window, "", false, false, 0},
        {"last preset", {"--preset", "999"}, Mode::Window, "", false, false, 999},
        {"Qt's options", {"-platform", "offscreen", "-style", "Fusion", "-session", "s1", "-reverse"},
         Mode::Window, "", false, false, std::nullopt},
        {"script and Qt", {"-platform", "offscreen", "--script", "s"}, Mode::Script, "s", false,
         false, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::optional<CommandLine> line = Parse(c.args, error);
        ASSERT_TRUE(line.has_value()) << c.name << ": " << error;
        EXPECT_EQ(line->mode, c.mode) << c.name;
        EXPECT_EQ(line->scriptPath, c.script) << c.name;
        EXPECT_EQ(line->fullScreen, c.fullScreen) << c.name;
        EXPECT_EQ(line->showFrameRate, c.fps) << c.name;
        EXPECT_EQ(line->preset, c.preset) << c.name;
    }
}

TEST(CommandLineTest, BadOptionsAndValuesAreNamed)
{
    const struct {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "unknown option 'bogus'"},
        {{"-x"}, "unknown option 'x'"},
        {{"--script"}, "missing value after '--script'"},
        {{"--script="}, "--script needs a FILE (or - for standard input)"},
        {{"--script", "a", "b"}, "unexpected argument 'b'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--script", "a", "--script", "b"}, "--script is given more than once"},
        {{"--preset"}, "missing value after '--preset'"},
        {{"--preset", "x"}, "--preset needs a preset number from 0 to 999, not 'x'"},
        {{"--preset", "1000"}, "--preset needs a preset number from 0 to 999, not '1000'"},
        {{"--preset", "-1"}, "--preset needs a preset number from 0 to 999, not '-1'"},
        {{"--preset", "3x"}, "--preset needs a preset number from 0 to 999, not '3x'"},
        {{"--preset", ""}, "--preset needs a preset number from 0 to 999, not ''"},
        {{"--fps=1"}, "unexpected value after '--fps'"},
        {{"--script", "a", "--fps"}, "--fps is for the window and cannot be used with --script"},
        {{"--fullscreen", "--script=-"},
         "--fullscreen is for the window and cannot be used with --script"},
        {{"--presets"}, "missing value after '--presets'"},
        {{"--presets", ""}, "--presets needs a folder"},
        {{"--presets", "a", "--presets", "b"}, "--presets is given more than once"},
        {{"--presets", "a", "--user-presets"},
         "--presets and --user-presets name two preset folders; give one"},
        {{"--user-presets=x"}, "unexpected value after '--user-presets'"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, error).has_value()) << c.args.front();
        EXPECT_EQ(error, c.error) << c.args.front();
    }
}

TEST(CommandLineTest, HelpListsEveryOptionAndExitCode)
{
    const std::string help = HelpText();
    for (const char* word : {"--help", "--version", "--script FILE", "--preset N", "--presets DIR",
                             "--user-presets", "~/.local/share/torvelle", "0.torvelle",
                             "--fullscreen", "--fps", "-platform", "Exit codes:", "  0 ", "  1 ",
                             "  2 ", "  3 "}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

TEST(CommandLineTest, PresetFolderAsGivenByteForByte)
{
    using Place = CommandLine::PresetPlace;
    const struct {
        std::vector<const char*> args;
        Place place;
        std::string folder;
    } cases[] = {
        {{}, Place::CurrentDirectory, ""},
        {{"--presets", "my presets"}, Place::Named, "my presets"},
        {{"--presets=caf\xe9"}, Place::Named, "caf\xe9"},
        {{"--presets", "-odd"}, Place::Named, "-odd"},
        {{"--user-presets", "--script", "s"}, Place::UserData, ""},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::optional<CommandLine> line = Parse(c.args, error);
        ASSERT_TRUE(line.has_value()) << error;
        EXPECT_EQ(line->presetPlace, c.place) << c.folder;
        EXPECT_EQ(line->presetFolder, c.folder);
    }
}

TEST(CommandLineTest, UserPresetFolderFollowsTheXdgRules)
{
    const struct {
        const char* name;
        const char* xdgDataHome;
        const char* home;
        std::optional<std::string> folder;
    } cases[] = {
        {"XDG_DATA_HOME wins", "/data", "/home/u", "/data/torvelle"},
        {"unset: HOME's", nullptr, "/home/u", "/home/u/.local/share/torvelle"},
        {"empty: HOME's", "", "/home/u", "/home/u/.local/share/torvelle"},
        {"relative is ignored", "data", "/home/u", "/home/u/.local/share/torvelle"},
        {"no HOME", nullptr, nullptr, std::nullopt},
        {"relative HOME", "", "home", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(UserPresetFolder(c.xdgDataHome, c.home, error), c.folder) << c.name;
        EXPECT_EQ(error.empty(), c.folder.has_value()) << c.name << ": " << error;
    }
}

TEST(CommandLineTest, PresetFoldersAreCheckedAndTheUserFolderIsMade)
{
    char pattern[] = "/tmp/torvelle-cl-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> savedXdg =
        oldXdg != nullptr ? std::optional<std::string>(oldXdg) : std::nullopt;
    std::string error;

    CommandLine named;
    named.presetPlace = CommandLine::PresetPlace::Named;
    named.presetFolder = dir + "/missing";
    EXPECT_EQ(ResolvePresetFolder(named, error), std::nullopt);
    EXPECT_EQ(error, "--presets: '" + dir + "/missing' is not a folder");
    named.presetFolder = dir;
    EXPECT_EQ(ResolvePresetFolder(named, error), dir);

    // A folder the program may not look into is refused at once, not found full of presets
    // later. Root may look into any folder, so a child that gives up root checks it.
    const std::string locked = dir + "/locked";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(locked.c_str(), 0), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(3);
        }
        // Also a folder inside it, which cannot even be looked for: not called missing.
        bool refused = true;
        for (const std::string& folder : {locked, locked + "/inner"}) {
            CommandLine lockedOut;
            lockedOut.presetPlace = CommandLine::PresetPlace::Named;
            lockedOut.presetFolder = folder;
            std::string why;
            refused = refused && !ResolvePresetFolder(lockedOut, why) &&
                      why == "--presets: '" + folder + "' cannot be used: Permission denied";
        }
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The user's folder and its missing parents are made, private to the user.
    CommandLine user;
    user.presetPlace = CommandLine::PresetPlace::UserData;
    ::setenv("XDG_DATA_HOME", (dir + "/a/share").c_str(), 1);
    EXPECT_EQ(ResolvePresetFolder(user, error), dir + "/a/share/torvelle");
    struct stat info {};
    ASSERT_EQ(::stat((dir + "/a/share/torvelle").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Once there, it is used as it is.
    EXPECT_EQ(ResolvePresetFolder(user, error), dir + "/a/share/torvelle");

    // A file where the folder should be is refused with the reason.
    ::setenv("XDG_DATA_HOME", (dir + "/file").c_str(), 1);
    ::close(::open((dir + "/file").c_str(), O_CREAT | O_WRONLY, 0600));
    error.clear();
    EXPECT_EQ(ResolvePresetFolder(user, error), std::nullopt);
    EXPECT_EQ(error, "cannot make the preset folder '" + dir + "/file/torvelle': Not a directory");

    if (savedXdg) {
        ::setenv("XDG_DATA_HOME", savedXdg->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    std::filesystem::remove_all(dir);
}

TEST(FrameRateMeterTest, SumsUpOnceASecondInAFixedFormat)
{
    FrameRateMeter meter;
    constexpr int64_t kMs = 1000000;
    EXPECT_FALSE(meter.AddFrame(0, 2 * kMs));  // starts the first second
    bool ready = false;
    int64_t now = 0;
    for (int i = 0; i < 92 && !ready; ++i) {
        now += 1000 * kMs / 92 + 1;
        ready = meter.AddFrame(now, 41 * kMs / 100);
    }
    ASSERT_TRUE(ready);
    EXPECT_EQ(meter.Line(), "fps 92.0 frame 0.41 ms");
    // The next second starts afresh.
    EXPECT_FALSE(meter.AddFrame(now + 500 * kMs, 3 * kMs));
    EXPECT_TRUE(meter.AddFrame(now + 1000 * kMs, 1 * kMs));
    EXPECT_EQ(meter.Line(), "fps 2.0 frame 2.00 ms");
}
