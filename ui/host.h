#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Control;

// Everything the program asks of a display. The desktop host shows it; the script host prints.
class Host {
public:
    virtual ~Host() = default;

    // A finished frame of the canvas: width x height pixels, 0x00RRGGBB, rows top to bottom,
    // no padding. The pixels stay valid until the next call. A null `pixels` (0 x 0) says that
    // the frame shown so far is gone: its pixels are released right after this returns, so a
    // host that keeps a view of them must drop it and show an empty canvas.
    virtual void ShowFrame(const uint32_t* pixels, int width, int height) = 0;

    // A control's text, check state or rectangle changed.
    virtual void ControlChanged(const Control& control) = 0;

    // A modal notice with one OK button and no icon; returns when it is closed.
    virtual void ShowMessageBox(std::string_view caption, std::string_view text) = 0;

    // Runs the about box modally; returns when it is closed.
    virtual void RunAboutBox() = 0;

    // Opens a local file in the desktop's viewer without waiting; failures are silent.
    virtual void OpenFile(const std::string& absolutePath) = 0;

    // The whole window must be repainted.
    virtual void InvalidateAll() = 0;

    // Ends the program with this exit code once the current handler returns.
    virtual void Quit(int exitCode) = 0;
};

// The display of a program that has none yet (or of a test that needs none): shows nothing,
// every box is closed at once, nothing is opened, and a quit is ignored. Tests and benchmarks
// derive from it to watch only what they need.
class NullHost : public Host {
public:
    void ShowFrame(const uint32_t* /*pixels*/, int /*width*/, int /*height*/) override {}
    void ControlChanged(const Control& /*control*/) override {}
    void ShowMessageBox(std::string_view /*caption*/, std::string_view /*text*/) override {}
    void RunAboutBox() override {}
    void OpenFile(const std::string& /*absolutePath*/) override {}
    void InvalidateAll() override {}
    void Quit(int /*exitCode*/) override {}
};
