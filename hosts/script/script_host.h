#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "ui/host.h"

// Runs the program without a display, driven by a script read from `input`; what a desktop
// would show is printed to `output`, script errors to `errors`. Returns the exit code.
int RunScript(std::istream& input, std::ostream& output, std::ostream& errors);

// The display of a scripted run: what a desktop would show becomes one printed line.
class ScriptHost final : public Host {
public:
    explicit ScriptHost(std::ostream& output) : m_output(output) {}

    // Frames are not kept: a script writes the canvas from the main window's back buffer.
    void ShowFrame(const uint32_t* /*pixels*/, int /*width*/, int /*height*/) override {}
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
};
