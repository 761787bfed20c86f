#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "hosts/qt/qt_host.h"
#include "hosts/script/script_host.h"

namespace {

constexpr const char* kUsage =
    "Usage: torvelle [--script FILE]\n"
    "  (no arguments)  open the window\n"
    "  --script FILE   run the panel actions of FILE without a window (- for standard input)\n"
    "  --help          show this help\n"
    "  --version       show the version\n";

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kUsage;
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "torvelle " TORVELLE_VERSION "\n";
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--script") == 0) {
        if (argc != 3) {
            std::cerr << "torvelle: --script needs one FILE (or - for standard input)\n";
            return 2;
        }
        if (std::strcmp(argv[2], "-") == 0) {
            return RunScript(std::cin, std::cout, std::cerr);
        }
        std::ifstream file(argv[2], std::ios::binary);
        if (!file) {
            std::cerr << "torvelle: cannot open script " << argv[2] << '\n';
            return 2;
        }
        return RunScript(file, std::cout, std::cerr);
    }
    if (argc >= 2) {
        std::cerr << "torvelle: unknown argument " << argv[1] << "\n" << kUsage;
        return 2;
    }
    return RunDesktop(argc, argv);
}
