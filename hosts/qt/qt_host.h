#pragma once

#include <string>

struct CommandLine;

// Runs the desktop window until it is closed; returns the exit code. Without a display it
// says so in one line on standard error and returns 1.
// The presets are in `presetFolder` ("" for the current directory); the help page is looked for
// beside the executable. The command line's --fullscreen, --fps and --preset apply; a preset
// that is not stored ends the program with exit code 2 before the window opens.
int RunDesktop(int argc, char** argv, const CommandLine& options, const std::string& presetFolder);

// Whether the environment names a display, or a Qt platform, for the window to open on.
bool HasDisplay();
