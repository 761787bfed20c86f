#pragma once

#include <optional>
#include <string>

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
};

// Reads the arguments. On a bad option or value returns nothing and sets `error` to one line
// that names it (without the program's name or a line end).
std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv, std::string& error);

// The text of --help: the options and the exit codes.
const char* HelpText();

// The error for a --preset whose slot holds no preset ("no preset 5 (5.torvelle) ...").
std::string NoPresetText(int slot);
