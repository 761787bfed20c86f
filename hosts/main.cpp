#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "hosts/common/command_line.h"
#include "hosts/common/stop_signals.h"
#include "hosts/qt/qt_host.h"
#include "hosts/script/script_host.h"

namespace {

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

// The exit code of a run, unless a stop signal ended it: then, with everything saved and
// written, the process ends by that signal.
int EndedBy(int exitCode)
{
    if (const int signal = StopSignal()) {
        std::cout.flush();
        EndByStopSignal(signal);
    }
    return exitCode;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool inputClosed = ::fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF;
    HoldClosedStandardDescriptors();
    std::string error;
    const std::optional<CommandLine> line = ParseCommandLine(argc, argv, error);
    if (!line) {
        std::cerr << "torvelle: " << error << " (see torvelle --help)\n";
        return kExitScriptError;
    }
    std::optional<std::string> presetFolder;
    if (line->mode == CommandLine::Mode::Window || line->mode == CommandLine::Mode::Script) {
        presetFolder = ResolvePresetFolder(*line, error);
        if (!presetFolder) {
            std::cerr << "torvelle: " << error << '\n';
            if (line->mode == CommandLine::Mode::Window) {
                ShowStartupError(argc, argv, "Torvelle cannot start: " + error + ".");
            }
            return kExitScriptError;
        }
    }
    switch (line->mode) {
    case CommandLine::Mode::Help:
        return PrintAndExit(HelpText());
    case CommandLine::Mode::Version:
        return PrintAndExit("torvelle " TORVELLE_VERSION "\n");
    case CommandLine::Mode::Window:
    case CommandLine::Mode::Script:
        // A file size limit (ulimit -f) makes the writes past it fail, as a full disk does,
        // which ends a recording or a save with its reason rather than killing the program.
        std::signal(SIGXFSZ, SIG_IGN);
        // So does a reader that went away (`torvelle --script s.txt | head -1`, or the window's
        // `--fps 2>&1 | less` and then q): the run ends with its recording finished, and the
        // window runs on, rather than either being killed mid-frame.
        std::signal(SIGPIPE, SIG_IGN);
        break;
    }
    if (line->mode == CommandLine::Mode::Window) {
        try {
            return EndedBy(RunDesktop(argc, argv, *line, *presetFolder));
        } catch (const std::bad_alloc&) {
            // Qt's own widgets, made after a large start-up preset took the memory.
            std::cerr << "torvelle: the window cannot open: not enough memory\n";
            return 1;
        }
    }
    CatchStopSignals();
    AppPlaces places{*presetFolder, {}};
    std::error_code failure;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure && argc > 0 && std::string_view(argv[0]).find('/') != std::string_view::npos) {
        // Without /proc (a bare chroot), the program's own path as it was started.
        executable = std::filesystem::absolute(argv[0], failure);
    }
    // The help button looks for its page and says where it looked, also when the program's
    // folder is unknown: the folders beside it are then taken from the current one.
    places.helpFolders =
        HelpFolders(failure ? std::string(".") : executable.parent_path().string());
    DescriptorOutput buffer(STDOUT_FILENO);
    std::ostream output(&buffer);
    if (line->scriptPath == "-") {
        // A closed standard input would read as an empty script.
        if (inputClosed) {
            std::cerr << "torvelle: cannot read the script: standard input is closed\n";
            return kExitScriptError;
        }
        DescriptorInput inputBuffer(STDIN_FILENO);
        std::istream input(&inputBuffer);
        return EndedBy(RunScript(input, output, std::cerr, line->preset, places));
    }
    // A folder opens as a file here and only fails when read: it is refused by name first.
    std::error_code kind;
    const bool folder = std::filesystem::is_directory(line->scriptPath, kind);
    // Without waiting, so that a named pipe with no writer yet opens at once; the reads then
    // wait for it (or for a stop signal) as they do for standard input.
    const int fd =
        folder ? -1 : ::open(line->scriptPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int cause = folder ? EISDIR : errno;
        std::cerr << "torvelle: cannot open script '" << line->scriptPath << "': "
                  << std::strerror(cause) << '\n';
        return kExitScriptError;
    }
    DescriptorInput fileBuffer(fd);
    std::istream file(&fileBuffer);
    const int exitCode = RunScript(file, output, std::cerr, line->preset, places);
    ::close(fd);
    return EndedBy(exitCode);
}
