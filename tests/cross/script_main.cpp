// `torvelle --script FILE` without Qt's command line, for tests/same_bits/run.sh on another
// processor: the presets in the current directory, the output as the program writes it.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <istream>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "hosts/common/command_line.h"
#include "hosts/common/stop_signals.h"
#include "hosts/script/script_host.h"

// Only --preset asks for it, which this run does not take.
std::string NoPresetText(int slot, const std::string&)
{
    return "no preset " + std::to_string(slot);
}

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--script") != 0) {
        std::cerr << "usage: torvelle_script --script FILE\n";
        return kExitScriptError;
    }
    std::signal(SIGPIPE, SIG_IGN);
    CatchStopSignals();
    const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::cerr << "torvelle: cannot open script '" << argv[2] << "': " << std::strerror(errno)
                  << '\n';
        return kExitScriptError;
    }
    DescriptorOutput buffer(STDOUT_FILENO);
    std::ostream output(&buffer);
    DescriptorInput fileBuffer(fd);
    std::istream file(&fileBuffer);
    const int exitCode = RunScript(file, output, std::cerr, std::nullopt, AppPlaces{});
    ::close(fd);
    return exitCode;
}
