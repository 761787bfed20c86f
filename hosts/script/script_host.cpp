#include "hosts/script/script_host.h"

#include <ostream>

// FIXME: the script language is not written yet.
int RunScript(std::istream& /*input*/, std::ostream& /*output*/, std::ostream& errors)
{
    errors << "torvelle: scripted runs are not available yet\n";
    return 2;
}
