#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/rect.h"

// Notification codes that controls send to their dialog.
enum NotifyCode : int {
    BN_CLICKED = 0,
    EN_CHANGE = 0x0300,
};

enum class ControlKind {
    Push,           // push button
    MultiLinePush,  // push button whose text may run over several lines
    Check,          // automatic check box, text at the left, right-aligned
    Edit,           // bordered edit box, any characters
    DigitEdit,      // bordered edit box that refuses non-digit keystrokes
    SlotEdit,       // read-only digit box with a sunken edge
    Label,          // static text centred both ways
    RightLabel,     // static text right-aligned, centred vertically
    Group,          // group box
    Frame,          // etched frame; takes no input
};

// One row of a dialog template.
struct ControlTemplate {
    int id;
    const char* name;  // the IDC_ name
    ControlKind kind;
    int x;  // position and size in dialog units
    int y;
    int width;
    int height;
    const char* text;
};

class Control;

// What a control needs of the window that owns it.
class ControlOwner {
public:
    virtual void OnControlNotify(NotifyCode code, int id) = 0;
    virtual void OnControlChanged(const Control& control) = 0;

protected:
    ~ControlOwner() = default;
};

// The bits of a check state that a check box shows: 0 clear, 1 checked, 2 indeterminate, and 3
// shown as checked.
inline constexpr int kCheckStateMask = 3;

// Whether a check state counts as set: checked or indeterminate.
constexpr bool IsCheckedState(int state) { return (state & kCheckStateMask) != 0; }

class Control {
public:
    Control(const ControlTemplate& tmpl, ControlOwner& owner);
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    int Id() const { return m_id; }
    const char* Name() const { return m_name; }
    ControlKind Kind() const { return m_kind; }
    bool IsEdit() const;
    bool IsButton() const;

    const std::string& GetText() const { return m_text; }
    // The program sets the text. An edit box notifies EN_CHANGE before this returns, also
    // when the text is unchanged. The host hears of the new text first.
    void SetText(std::string_view text);
    // Names the text's history: the stamp stays while the text only grows at its end and
    // changes with every other change, to a number that no control's text had before. A reader
    // that kept what it read under a stamp may carry on from there.
    uint64_t TextStamp() const { return m_textStamp; }

    // The check state: any integer, as a check box holds it. Setting it notifies no one.
    int GetCheck() const { return m_check; }
    void SetCheck(int state);

    // Position in the main window's client area, in pixels.
    const Rect& GetRect() const { return m_rect; }
    void SetRect(const Rect& rect);

    // The user clicks: a button notifies BN_CLICKED, a check box toggles and then notifies.
    // Other kinds ignore clicks. Returns whether the click did anything.
    bool Click();

    // The user selects the whole text; the next accepted keystroke replaces it.
    void SelectAll() { m_allSelected = true; }
    // Whether a keystroke of `c` is taken: digit boxes take digits only, the slot box and
    // controls that are not edits take nothing.
    bool AcceptsKeystroke(char c) const;
    // The user types `c`: an accepted keystroke is one change of text, with its EN_CHANGE.
    // It adds to the text in place, so a keystroke costs the same however long the text is.
    bool Type(char c);
    // The user's edit produced `text` in one change (the desktop host's edit boxes).
    void UserEdited(std::string_view text);

private:
    // A new text whose history starts here.
    void ReplaceText(std::string_view text);
    // Tells the host and, for an edit box, the owner's change handler.
    void TextChanged();

    int m_id;
    const char* m_name;
    ControlKind m_kind;
    ControlOwner& m_owner;
    std::string m_text;
    uint64_t m_textStamp;
    int m_check = 0;
    Rect m_rect;
    bool m_allSelected = false;
};
