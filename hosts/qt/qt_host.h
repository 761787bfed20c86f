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

// Shows `text`, a reason the window cannot start (already said on standard error), in a message
// box when a display can be had: started from the desktop's menu, nobody reads standard error.
// Shows nothing on Qt's offscreen and minimal platforms, where no one could answer it.
void ShowStartupError(int argc, char** argv, const std::string& text);
