#pragma once

// The script host: Torvelle without a display, driven by a script of panel actions.
//
// Drives the program through WindowInput, one script command each:
//  - Paint: `frame [N]`, N paints back to back without the pump's pause.
//  - Size: `resize W H`, `minimize`, `restore`; Pointer: `mouse down|move X Y [l]`.
//  - Key: `key enter|esc`; SystemCommand: `sys N`. The user's actions on controls: `text`,
//    `type`, `click`, `check`. State is read through StateView (`get`).
// Adds of its own: `record PATH [EVERY]` and `record stop`, a recording of the painted frames
// as GIF, MP4 or WebM; every frame is recorded, the painting waits for a slow encoder.
// Implements Host:
//  - ShowFrame: the last frame is kept for `png`, and goes to the recording if there is one.
//  - ShowMessageBox, RunAboutBox, OpenFile, Quit: one printed line each; boxes close at once.
//  - ControlChanged, InvalidateAll: nothing, there is no screen.
// Does not implement:
//  - PixelScale: a scripted run draws at a scale of 1.
//  - Close: a script ends the program with `key esc` or at its end.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "app/torvelle_app.h"
#include "media/recorder.h"
#include "ui/host.h"

// Exit codes of the command line, besides the code a quit asks for.
constexpr int kExitScriptError = 2;  // a script error, a script that cannot be opened, bad usage
constexpr int kExitOutputError = 3;  // standard output cannot be written
// A run that a stop signal ended returns this plus the signal's number.
constexpr int kExitStopped = 128;

// Runs the program without a display, driven by a script read from `input`; what a desktop
// would show is printed to `output`, script errors to `errors`. Returns the exit code. Output
// that cannot be written ends the run after the line that printed it, with one line on
// `errors` and kExitOutputError: a reader must not take what was lost for what was said.
// A `preset` is loaded after the start-up preset; one that is not stored is an error.
int RunScript(std::istream& input, std::ostream& output, std::ostream& errors,
              std::optional<int> preset = std::nullopt, const AppPlaces& places = {});

// Whether everything printed to `output` so far has been written; if not, says so on `errors`
// ("torvelle: cannot write to standard output: REASON").
bool OutputWritten(std::ostream& output, std::ostream& errors);

// A file descriptor as a stream buffer: output is collected and written when the buffer fills
// or is synced (a flush). It keeps the reason of the first write that failed; from then on
// every write fails.
class DescriptorOutput final : public std::streambuf {
public:
    explicit DescriptorOutput(int fd);
    ~DescriptorOutput() override;

    // The errno of the first failed write, or 0.
    int Error() const { return m_error; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    // Writes what is collected; false when it could not all be written.
    bool Drain();

    int m_fd;
    int m_error = 0;
    // On the heap: the streams live on main's stack, which a small stack limit keeps short.
    std::vector<char> m_buffer = std::vector<char>(65536);
};

// A file descriptor as an input stream buffer, for a script on standard input: a read that fails
// (standard input a folder, say) makes the stream bad, where the C library's stream would only
// have ended, and a descriptor without data yet (non-blocking) is waited for.
class DescriptorInput final : public std::streambuf {
public:
    explicit DescriptorInput(int fd);

protected:
    int_type underflow() override;

private:
    int m_fd;
    std::vector<char> m_buffer = std::vector<char>(65536);  // on the heap, as above
};

// The display of a scripted run: what a desktop would show becomes one printed line.
class ScriptHost final : public Host {
public:
    explicit ScriptHost(std::ostream& output) : m_output(output) {}

    // The last frame shown, for `png`: the pixels stay the program's and are valid until the
    // next frame; a frame that is gone leaves none.
    struct Frame {
        const uint32_t* pixels = nullptr;
        int width = 0;
        int height = 0;
    };
    void ShowFrame(const uint32_t* pixels, int width, int height) override;
    const Frame& LastFrame() const { return m_frame; }

    // The recording of `record`, which receives every frame shown.
    Recorder& Recording() { return m_recorder; }
    // Why the recording failed while frames were shown, once; it has then ended.
    std::optional<std::string> TakeRecordingFailure();
    void ControlChanged(const Control& /*control*/) override {}
    void ShowMessageBox(std::string_view caption, std::string_view text) override;
    void RunAboutBox() override;
    void OpenFile(const std::string& absolutePath) override;
    // There is no screen to repaint: the script paints only when it asks for frames.
    void InvalidateAll() override {}
    void Quit(int exitCode) override;

    // The exit code asked for by Quit, if it was called; the run ends after the current line.
    std::optional<int> QuitCode() const { return m_quitCode; }

private:
    std::ostream& m_output;
    std::optional<int> m_quitCode;
    Frame m_frame;
    Recorder m_recorder{WhenBehind::Wait, FrameTimes::Steps};
    std::optional<std::string> m_recordingFailure;
};
