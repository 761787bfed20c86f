#include "hosts/qt/qt_host.h"

#include <iostream>

// FIXME: the desktop window is not written yet.
int RunDesktop(int /*argc*/, char** /*argv*/)
{
    std::cerr << "torvelle: the desktop window is not available yet\n";
    return 1;
}
