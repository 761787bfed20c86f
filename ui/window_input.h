#pragma once

#include <memory>
#include <vector>

#include "ui/control.h"

struct DialogTemplate;

// Key-state flag of pointer input: the left button is down.
constexpr int MK_LBUTTON = 0x0001;

// How a window came to its new size.
enum class SizeType { Restored, Minimized, Maximized };

// The keys a window passes on: Enter confirms, Esc cancels.
enum class WindowKey { Enter, Escape };

// Everything a window system delivers to the program, and the one way in for every host. The
// user's actions on the panel's controls go to the controls themselves (Control::Click, Type,
// UserEdited); what the program shows comes back through Host.
class WindowInput {
public:
    // One paint of the main window: one step of the field and one drawn frame, none while the
    // window is minimized. The pump calls it once a turn.
    virtual void Paint() = 0;

    // The client area is now width x height pixels of the program. Minimized marks the window
    // as minimized (it keeps its size); any other type restores it.
    virtual void Size(SizeType type, int width, int height) = 0;

    // The pointer at (x, y) in the client area; keyFlags holds MK_LBUTTON while the left
    // button is down, and for the press itself.
    virtual void Pointer(int keyFlags, int x, int y) = 0;

    // Device pixels per program pixel on the window's screen; the frame follows it.
    virtual void PixelScale(double scale) = 0;

    virtual void Key(WindowKey key) = 0;

    // A command of the window menu; 16 opens the about box.
    virtual void SystemCommand(unsigned int id) = 0;

    // The user closes the window.
    virtual void Close() = 0;

    // The window's template and controls, in template (tab) order, for the host to show.
    virtual const DialogTemplate& Template() const = 0;
    virtual const std::vector<std::unique_ptr<Control>>& Controls() const = 0;
    // The control of that id, or null.
    virtual Control* GetDlgItem(int id) const = 0;

protected:
    ~WindowInput() = default;
};
