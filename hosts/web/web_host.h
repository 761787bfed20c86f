#pragma once

// The web host: Torvelle in a browser page, compiled to WebAssembly.
//
// Drives the program through WindowInput, from the page (torvelle_page.js):
//  - Paint: once per frame the browser paints (requestAnimationFrame); stopped while the about
//    box or a notice is open, and after a quit.
//  - Size: the page's viewport is the window's client area; a resize of the page is a resize of
//    the window, a hidden page is a minimized window.
//  - Pointer: left-button presses and moves (with or without the button) over the canvas; a
//    drag keeps the pointer until the button is released.
//  - PixelScale: the page's device pixel ratio, before every paint.
//  - Key: Enter and Esc; SystemCommand: the About entry of the page's context menu.
//  - The controls: clicks on buttons and check boxes, each change of an edit box's text
//    (one per keystroke), keystrokes a digit box refuses are held back.
// Adds of its own: presets in the browser's storage (IndexedDB), each one downloadable as
// N.torvelle, and a .torvelle file loadable into a slot (context menu, or dropped on the page);
// the window's menu (full screen, the frame rate, Save Frame, Record), and the settings as a
// link (the preset's text in the address).
// Implements Host:
//  - ShowFrame: the frame goes into the canvas as ImageData at once, pixel for pixel: its
//    pixels' bytes are already the canvas's R, G, B, A (render/pixel_surface.h). With threads,
//    a big field's next frame is stepped and drawn meanwhile. The back buffer leaves a frame
//    shown whole until the next turn.
//  - ControlChanged: the control's element takes its text, check state and rectangle.
//  - ShowMessageBox, RunAboutBox: boxes inside the page.
//  - OpenFile: the help page beside the page, in a new tab. Quit: the page stops the pump and
//    says that the program has ended.
//  - InvalidateAll: nothing; every frame repaints the canvas and the elements follow the controls.
// Does not implement:
//  - FIXME: a browser cannot block in a handler, so ShowMessageBox and RunAboutBox open their
//    box and return at once; the pump stands still until the box is closed, so the field does
//    not move meanwhile, but code after the call runs before the box is closed.
//  - Close: a page is closed by the browser; there is nothing to save.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/host.h"

class WindowInput;

class WebHost final : public Host {
public:
    // Makes the page's elements for the window's controls, with their tooltips.
    void BuildPage(const WindowInput& window);

    void ShowFrame(const uint32_t* pixels, int width, int height) override;
    void ControlChanged(const Control& control) override;
    void ShowMessageBox(std::string_view caption, std::string_view text) override;
    void RunAboutBox() override;
    void OpenFile(const std::string& absolutePath) override;
    void InvalidateAll() override {}
    void Quit(int exitCode) override;

    // Milliseconds the last frame's copy to the canvas took, for the page's figures.
    double LastShowMs() const { return m_lastShowMs; }

    // The last frame shown, for Save Frame: the pixels stay the program's and are valid until
    // the next frame; a frame that is gone leaves none.
    struct Frame {
        const uint32_t* pixels = nullptr;
        int width = 0;
        int height = 0;
    };
    const Frame& LastFrame() const { return m_frame; }

private:
    Frame m_frame;
    double m_lastShowMs = 0;
};
