#pragma once

#include <iosfwd>

// Runs the program without a display, driven by a script read from `input`; what a desktop
// would show is printed to `output`, script errors to `errors`. Returns the exit code.
int RunScript(std::istream& input, std::ostream& output, std::ostream& errors);
