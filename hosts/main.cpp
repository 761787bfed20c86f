#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

#include "hosts/qt/qt_host.h"
#include "hosts/script/script_host.h"

namespace {

constexpr const char* kUsage =
    "Usage: torvelle [--script FILE]\n"
    "  (no arguments)  open the window\n"
    "  --script FILE   run the panel actions of FILE without a window (- for standard input)\n"
    "  --help          show this help\n"
    "  --version       show the version\n";

// A standard descriptor that is closed at start is held on /dev/null, opened the other way
// round so that using it fails as it would on the closed one. Otherwise the next file the
// program opens would take its number, and what is meant for standard output would land in a
// preset or a picture.
void HoldClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

// Prints `text` on standard output: 0 when it was written, kExitOutputError when not.
int PrintAndExit(const char* text)
{
    DescriptorOutput buffer(STDOUT_FILENO);
    std::ostream output(&buffer);
    output << text;
    return OutputWritten(output, std::cerr) ? 0 : kExitOutputError;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool inputClosed = ::fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF;
    HoldClosedStandardDescriptors();
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        return PrintAndExit(kUsage);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        return PrintAndExit("torvelle " TORVELLE_VERSION "\n");
    }
    if (argc >= 2 && std::strcmp(argv[1], "--script") == 0) {
        if (argc != 3) {
            std::cerr << "torvelle: --script needs one FILE (or - for standard input)\n";
            return kExitScriptError;
        }
        DescriptorOutput buffer(STDOUT_FILENO);
        std::ostream output(&buffer);
        if (std::strcmp(argv[2], "-") == 0) {
            // A closed standard input would read as an empty script.
            if (inputClosed) {
                std::cerr << "torvelle: cannot read the script: standard input is closed\n";
                return kExitScriptError;
            }
            return RunScript(std::cin, output, std::cerr);
        }
        std::ifstream file(argv[2], std::ios::binary);
        if (!file) {
            std::cerr << "torvelle: cannot open script " << argv[2] << '\n';
            return kExitScriptError;
        }
        return RunScript(file, output, std::cerr);
    }
    if (argc >= 2) {
        std::cerr << "torvelle: unknown argument " << argv[1] << "\n" << kUsage;
        return kExitScriptError;
    }
    return RunDesktop(argc, argv);
}
