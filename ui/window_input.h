#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ui/control.h"

struct DialogTemplate;

// Key-state flag of pointer input: the left button is down.
constexpr int MK_LBUTTON = 0x0001;

// How a window came to its new size.
enum class SizeType { Restored, Minimized, Maximized };

// The keys a window passes on: Enter confirms, Esc cancels.
enum class WindowKey { Enter, Escape };

// What a host delivers to the program: one value per input, sent through WindowInput::Send.
namespace input {
// What a turn does while the frame of the last one is still being drawn on another thread.
enum class WhileDrawing {
    Wait,  // it waits for that frame: every turn paints (a host that wants every frame)
    Skip,  // it does nothing and says false: the host calls again later and stays free for
           // input meanwhile, however long a frame takes (the window)
};

// One turn of the pump: one paint of the main window, that is one step of the field and one
// drawn frame (none while minimized).
struct Paint {
    WhileDrawing whileDrawing = WhileDrawing::Wait;
};
// The client area is now width x height pixels of the program. Minimized marks the window as
// minimized (it keeps its size); any other type restores it.
struct Size {
    SizeType type = SizeType::Restored;
    int width = 0;
    int height = 0;
};
// The pointer at (x, y) in the client area; keyFlags holds MK_LBUTTON while the left button
// is down, and for the press itself.
struct Pointer {
    int keyFlags = 0;
    int x = 0;
    int y = 0;
};
// Device pixels per program pixel on the window's screen; the frame follows it.
struct PixelScale {
    double scale = 1.0;
};
struct Key {
    WindowKey key = WindowKey::Enter;
};
// A command of the window menu; 16 opens the about box.
struct SystemCommand {
    unsigned int id = 0;
};
// The user closes the window.
struct Close {};
// The user clicks a button or check box (a check box toggles, then notifies).
struct Click {
    int id = 0;
};
// The user's edit left an edit box holding `text`.
struct Edit {
    int id = 0;
    std::string text;
};
// The user selects the whole text of an edit box, so that what is typed next replaces it.
struct SelectAll {
    int id = 0;
};
// The user types one character into an edit box; a box may refuse it (Send says false).
struct Type {
    int id = 0;
    char c = 0;
};
// The program sets an edit box's text (a script's `text`); its handler runs.
struct SetText {
    int id = 0;
    std::string text;
};
// The program sets a check box's state; no handler runs.
struct SetCheck {
    int id = 0;
    int state = 0;
};
// Loads preset `slot` as the < and > buttons do and shows its number in the slot box; Send
// says false, and nothing changes, when the slot holds no readable preset.
struct LoadPreset {
    int slot = 0;
};
// Lets the program draw a big field's frame on a thread of its own during the host's pause
// after each paint; for hosts whose pause handles input. An input that changes what such a
// frame reads waits for it at most `patience`, then drops it.
// `showBesideStep`: the host shows a frame without the program's helper threads (the page's
// copy into its canvas), so the field's step goes to that thread too, and the last frame is
// shown while it runs. Otherwise the frame is shown first, with the helpers free for the host's
// copy (the desktop's), and then the field steps.
struct DrawAhead {
    static constexpr std::chrono::milliseconds kDefaultPatience{40};
    bool on = false;
    std::chrono::milliseconds patience = kDefaultPatience;
    bool showBesideStep = false;
};
}  // namespace input

using Input = std::variant<input::Paint, input::Size, input::Pointer, input::PixelScale,
                           input::Key, input::SystemCommand, input::Close, input::Click,
                           input::Edit, input::SelectAll, input::Type, input::SetText,
                           input::SetCheck,
                           input::LoadPreset, input::DrawAhead>;

// The one way into the program for every host. Every input goes through Send, which applies it
// at one place; the program talks back only through Host. The window's template and controls
// are there to be shown and read, never changed from outside.
class WindowInput {
public:
    // Applies one input. True, unless the input was refused (a keystroke an edit box does not
    // take, a preset that cannot be loaded, a control that does not exist).
    virtual bool Send(const Input& input) = 0;

    // The window's template and controls, in template (tab) order, for the host to show.
    virtual const DialogTemplate& Template() const = 0;
    virtual const std::vector<const Control*>& ControlList() const = 0;
    // The control of that id, or null.
    virtual const Control* FindControl(int id) const = 0;

protected:
    ~WindowInput() = default;
};
