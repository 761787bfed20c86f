#pragma once

// Runs the desktop window until it is closed; returns the exit code.
int RunDesktop(int argc, char** argv);
