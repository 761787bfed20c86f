#pragma once

#include <optional>
#include <string>
#include <vector>

// What the command line asks for. Qt's own options (-platform, -style, -session, ...) are
// accepted and left in the arguments for Qt to take.
struct CommandLine {
    enum class Mode { Window, Script, Help, Version };
    Mode mode = Mode::Window;
    // The script's path byte for byte as given, "-" for standard input (Mode::Script).
    std::string scriptPath;
    bool fullScreen = false;
    bool showFrameRate = false;
    // A preset slot to load after the start-up preset.
    std::optional<int> preset;
    // Where the presets are: the current directory, the folder named by --presets (byte for
    // byte), or the user's data folder (--user-presets).
    enum class PresetPlace { CurrentDirectory, Named, UserData };
    PresetPlace presetPlace = PresetPlace::CurrentDirectory;
    std::string presetFolder;
};

// Reads the arguments. On a bad option or value returns nothing and sets `error` to one line
// that names it (without the program's name or a line end).
std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv, std::string& error);

// The text of --help: the options and the exit codes.
const char* HelpText();

// The error for a --preset whose slot holds no preset ("no preset 5 (5.torvelle) ...");
// `folder` is the preset folder, "" for the current directory.
std::string NoPresetText(int slot, const std::string& folder);

// The user's preset folder by the XDG rules: $XDG_DATA_HOME/torvelle when that variable holds
// an absolute path, else $HOME/.local/share/torvelle. None, with the reason in `error`, when
// neither variable helps. Either argument may be null (unset).
std::optional<std::string> UserPresetFolder(const char* xdgDataHome, const char* home,
                                            std::string& error);

// The preset folder the command line asks for, ready to use: "" for the current directory; a
// folder named by --presets must exist; the user's data folder is made (mode 0700, with any
// missing parents) when it does not exist yet. None, with the reason in `error`, when the folder
// cannot be used.
std::optional<std::string> ResolvePresetFolder(const CommandLine& line, std::string& error);

// Where the help page is looked for, given the folder that holds the executable: the installed
// page (share/torvelle beside bin/, whatever the prefix) and the build tree's docs/.
std::vector<std::string> HelpFolders(const std::string& executableDir);
