#pragma once

// Runs the desktop window until it is closed; returns the exit code. Without a display it
// says so in one line on standard error and returns 1.
int RunDesktop(int argc, char** argv);

// Whether the environment names a display, or a Qt platform, for the window to open on.
bool HasDisplay();
