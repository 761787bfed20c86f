#include "hosts/script/script_host.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ostream>
#include <system_error>
#include <utility>

#include <poll.h>
#include <unistd.h>

#include "app/torvelle_app.h"
#include "hosts/common/command_line.h"
#include "hosts/common/stop_signals.h"
#include "hosts/script/script_reader.h"
#include "hosts/script/script_runner.h"
#include "hosts/script/script_words.h"

void ScriptHost::ShowFrame(const uint32_t* pixels, int width, int height)
{
    m_frame = Frame{pixels, width, height};
    std::string error;
    if (!m_recorder.AddFrame(pixels, width, height, error)) {
        m_recordingFailure = "recording to " + Quoted(m_recorder.Path()) + " failed: " + error;
    }
}

std::optional<std::string> ScriptHost::TakeRecordingFailure()
{
    return std::exchange(m_recordingFailure, std::nullopt);
}

void ScriptHost::ShowMessageBox(std::string_view caption, std::string_view text)
{
    m_output << "messagebox " << caption << " | " << text << '\n';
}

void ScriptHost::RunAboutBox()
{
    // The box is made as on a desktop and closed again at once.
    const CAboutDlg about;
    m_output << "about " << about.Template().caption << '\n';
}

void ScriptHost::OpenFile(const std::string& absolutePath)
{
    m_output << "open " << absolutePath << '\n';
}

void ScriptHost::Quit(int exitCode)
{
    m_output << "quit " << exitCode << '\n';
    if (!m_quitCode) {
        m_quitCode = exitCode;
    }
}

namespace {

const char* ReadFailure(ScriptReader::Result result)
{
    switch (result) {
    case ScriptReader::Result::NulByte:
        return "the line holds a NUL byte";
    case ScriptReader::Result::TooLong:
        return "the line is longer than 1048576 bytes";
    default:
        return "the script cannot be read";
    }
}

// Waits until `fd` is ready for `events`, or with `stoppable` until a stop signal arrives.
// Returns whether `fd` is ready (or has failed, which its next call then says); false when a
// stop signal came first or there is no waiting for it.
bool WaitFor(int fd, short events, bool stoppable = false)
{
    // A negative descriptor is left out of the wait.
    pollfd wanted[2] = {{fd, events, 0}, {stoppable ? StopSignalDescriptor() : -1, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(wanted, 2, -1);
        if (ready > 0) {
            return wanted[0].revents != 0;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

DescriptorInput::DescriptorInput(int fd) : m_fd(fd) { setg(nullptr, nullptr, nullptr); }

DescriptorInput::int_type DescriptorInput::underflow()
{
    for (;;) {
        // A stop signal ends the script here, as its end would, also while it waits for a
        // line from a terminal or a pipe.
        (void)WaitFor(m_fd, POLLIN, true);
        if (StopSignal() != 0) {
            return traits_type::eof();
        }
        const ssize_t got = ::read(m_fd, m_buffer.data(), m_buffer.size());
        if (got > 0) {
            setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + got);
            return traits_type::to_int_type(m_buffer[0]);
        }
        if (got == 0) {
            return traits_type::eof();
        }
        const int error = errno;
        const bool later = error == EAGAIN || error == EWOULDBLOCK;
        if (error == EINTR || later) {
            continue;  // waited for, or the stop seen, at the top
        }
        // The stream that reads through this buffer takes the exception as its bad state.
        throw std::system_error(error, std::generic_category(), "reading the script");
    }
}

DescriptorOutput::DescriptorOutput(int fd) : m_fd(fd)
{
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
}

DescriptorOutput::~DescriptorOutput() { Drain(); }

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c)
{
    if (!Drain()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int DescriptorOutput::sync() { return Drain() ? 0 : -1; }

bool DescriptorOutput::Drain()
{
    const char* next = pbase();
    const char* const end = pptr();
    while (next < end && m_error == 0) {
        // A reader that does not read must not keep a stop signal waiting: the descriptor is
        // waited for first, and given no more than a pipe takes once it has room, so that the
        // write does not block.
        if (!WaitFor(m_fd, POLLOUT, true) && StopSignal() != 0) {
            m_error = EINTR;
            break;
        }
        const size_t length = std::min<size_t>(static_cast<size_t>(end - next), PIPE_BUF);
        const ssize_t written = ::write(m_fd, next, length);
        if (written > 0) {
            next += written;
        } else if (written == 0) {
            m_error = EIO;  // a descriptor that takes nothing would never drain
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_error = errno;  // a non-blocking descriptor whose reader is slow is waited for
        }
    }
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    return m_error == 0;
}

bool OutputWritten(std::ostream& output, std::ostream& errors)
{
    output.flush();
    if (output) {
        return true;
    }
    const auto* file = dynamic_cast<const DescriptorOutput*>(output.rdbuf());
    const int error = file != nullptr ? file->Error() : 0;
    if (error == EINTR) {
        return false;  // a stop signal while nobody read it: the run ends by that signal
    }
    errors << "torvelle: cannot write to standard output: "
           << (error != 0 ? std::strerror(error) : "write error") << '\n';
    return false;
}

int RunScript(std::istream& input, std::ostream& output, std::ostream& errors,
              std::optional<int> preset, const AppPlaces& places)
{
    ScriptHost host(output);
    CTorvelleApp app;
    app.InitInstance(&host, places);
    if (preset && !app.Window().Send(input::LoadPreset{*preset})) {
        errors << "torvelle: " << NoPresetText(*preset, places.presetFolder) << '\n';
        return kExitScriptError;
    }
    ScriptRunner runner(app, host, output);
    ScriptReader reader(input);

    // However the run ends, a recording still open is finished and put in place; one that
    // cannot be is a script error of the line the run ended on.
    const auto finish = [&](int code) {
        std::string why;
        Recorder& recording = host.Recording();
        const std::string path = recording.Path();
        if (recording.IsRecording() && !recording.Stop(why)) {
            errors << "line " << reader.LineNumber() << ": record: cannot finish " << Quoted(path)
                   << ": " << why << '\n';
            return code == kExitOutputError ? code : kExitScriptError;
        }
        return code;
    };

    // What the start-up printed (a preset that could not be read) is seen before the first
    // line is waited for.
    output.flush();
    const auto stopped = [&](int signal) {
        output.flush();
        return finish(kExitStopped + signal);
    };

    std::string line;
    std::string error;
    for (;;) {
        // A stop signal ends the run after the line it came in, as `key esc` would.
        if (const int signal = StopSignal()) {
            return stopped(signal);
        }
        const ScriptReader::Result result = reader.Next(line);
        // A signal that came while the line was being read ends the run before it: the reader
        // stops where the signal found it, so the line may be only its first half.
        if (const int signal = StopSignal()) {
            return stopped(signal);
        }
        if (result == ScriptReader::Result::End) {
            break;
        }
        if (result != ScriptReader::Result::Line) {
            errors << "line " << reader.LineNumber() << ": " << ReadFailure(result) << '\n';
            return finish(kExitScriptError);
        }
        bool ok = runner.RunLine(line, error);
        if (const std::optional<std::string> failure = host.TakeRecordingFailure(); failure && ok) {
            error = "record: " + *failure;
            ok = false;
        }
        // Whoever drives the run through a pipe sees each answer as soon as it is made.
        if (!OutputWritten(output, errors)) {
            return finish(kExitOutputError);
        }
        if (!ok) {
            errors << "line " << reader.LineNumber() << ": " << error << '\n';
            return finish(kExitScriptError);
        }
        if (const std::optional<int> code = host.QuitCode()) {
            return finish(*code);
        }
    }
    if (const int signal = StopSignal()) {
        return stopped(signal);
    }
    return finish(OutputWritten(output, errors) ? 0 : kExitOutputError);
}
