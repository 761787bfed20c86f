#include "hosts/script/script_runner.h"

#include <charconv>
#include <cstdint>
#include <ostream>

#include "app/torvelle_app.h"
#include "field/number_text.h"
#include "field/spin_params.h"
#include "hosts/script/png_file.h"
#include "panel/dialog_template.h"
#include "panel/main_dlg.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A word of the script inside an error message, cut short when it is long.
std::string Quoted(std::string_view word)
{
    constexpr size_t kShown = 40;
    std::string text = "\"";
    text.append(word.substr(0, kShown));
    if (word.size() > kShown) {
        text.append("...");
    }
    text.push_back('"');
    return text;
}

std::string FlagText(bool value) { return value ? "1" : "0"; }

// The values that `get` prints by a single name.
struct NamedValue {
    const char* name;
    std::string (*read)(const CTorvelleDlg& dlg);
};

const NamedValue kNamedValues[] = {
    {"RotCenX", [](const CTorvelleDlg&) { return FormatShortest(SpinParams.RotCenX); }},
    {"RotCenY", [](const CTorvelleDlg&) { return FormatShortest(SpinParams.RotCenY); }},
    {"Len", [](const CTorvelleDlg&) { return FormatShortest(SpinParams.Len); }},
    {"RotRad", [](const CTorvelleDlg&) { return FormatShortest(SpinParams.RotRad); }},
    {"RotOff", [](const CTorvelleDlg&) { return FormatShortest(SpinParams.RotOff); }},
    {"RotFac", [](const CTorvelleDlg&) { return FormatShortest(SpinParams.RotFac); }},
    {"ResetMode", [](const CTorvelleDlg&) { return std::to_string(SpinParams.ResetMode); }},
    {"DrawDot", [](const CTorvelleDlg&) { return FlagText(SpinParams.DrawDot != 0); }},
    {"DrawDash", [](const CTorvelleDlg&) { return FlagText(SpinParams.DrawDash != 0); }},
    {"DrawTail", [](const CTorvelleDlg&) { return FlagText(SpinParams.DrawTail != 0); }},
    {"DrawCross", [](const CTorvelleDlg&) { return FlagText(SpinParams.DrawCross != 0); }},
    {"m_speed", [](const CTorvelleDlg& d) { return FormatShortest(d.m_speed); }},
    {"m_pausedSpeed", [](const CTorvelleDlg& d) { return FormatShortest(d.m_pausedSpeed); }},
    {"m_reversePeriod", [](const CTorvelleDlg& d) { return std::to_string(d.m_reversePeriod); }},
    {"m_reverseCountdown",
     [](const CTorvelleDlg& d) { return std::to_string(d.m_reverseCountdown); }},
    {"m_recenterPeriod",
     [](const CTorvelleDlg& d) { return std::to_string(d.m_recenterPeriod); }},
    {"m_recenterCountdown",
     [](const CTorvelleDlg& d) { return std::to_string(d.m_recenterCountdown); }},
    {"m_storePhase", [](const CTorvelleDlg& d) { return FlagText(d.m_storePhase); }},
    {"m_mouseX", [](const CTorvelleDlg& d) { return FormatShortest(d.m_mouseX); }},
    {"m_mouseY", [](const CTorvelleDlg& d) { return FormatShortest(d.m_mouseY); }},
    {"m_rebuildBuffer", [](const CTorvelleDlg& d) { return FlagText(d.m_rebuildBuffer); }},
    {"m_lastWidth", [](const CTorvelleDlg& d) { return std::to_string(d.m_lastWidth); }},
    {"m_lastHeight", [](const CTorvelleDlg& d) { return std::to_string(d.m_lastHeight); }},
    {"across", [](const CTorvelleDlg& d) { return std::to_string(d.m_grid.across); }},
    {"down", [](const CTorvelleDlg& d) { return std::to_string(d.m_grid.down); }},
    {"frames", [](const CTorvelleDlg& d) { return std::to_string(d.FrameCount()); }},
};

const char* ToolTipText(int id)
{
    for (const ToolTipEntry& tip : kToolTips) {
        if (tip.id == id) {
            return tip.text;
        }
    }
    return "";
}

}  // namespace

// The words of one line. Words are separated by blanks (spaces and tabs); the commands that
// take free text take the rest of the line after the one blank behind their last word.
class ScriptRunner::Words {
public:
    explicit Words(std::string_view line) : m_line(line) {}

    // The next word, or an empty view at the end of the line.
    std::string_view Next()
    {
        while (m_pos < m_line.size() && IsBlank(m_line[m_pos])) {
            ++m_pos;
        }
        const size_t start = m_pos;
        while (m_pos < m_line.size() && !IsBlank(m_line[m_pos])) {
            ++m_pos;
        }
        return m_line.substr(start, m_pos - start);
    }

    // Everything after the one blank that follows the last word read, as it is; empty when
    // the line ends right after that word.
    std::string_view Rest()
    {
        if (m_pos < m_line.size()) {
            ++m_pos;
        }
        const std::string_view rest = m_line.substr(m_pos);
        m_pos = m_line.size();
        return rest;
    }

private:
    std::string_view m_line;
    size_t m_pos = 0;
};

ScriptRunner::ScriptRunner(CTorvelleApp& app, std::ostream& output)
    : m_app(app), m_dlg(*app.MainDialog()), m_output(output)
{
}

bool ScriptRunner::RunLine(std::string_view line, std::string& error)
{
    using Handler = bool (ScriptRunner::*)(Words&);
    static constexpr struct {
        std::string_view name;
        Handler handler;
    } kCommands[] = {
        {"text", &ScriptRunner::Text},         {"type", &ScriptRunner::Type},
        {"click", &ScriptRunner::Click},       {"check", &ScriptRunner::Check},
        {"mouse", &ScriptRunner::Mouse},       {"key", &ScriptRunner::Key},
        {"sys", &ScriptRunner::Sys},           {"minimize", &ScriptRunner::Minimize},
        {"restore", &ScriptRunner::Restore},   {"resize", &ScriptRunner::Resize},
        {"frame", &ScriptRunner::Frame},       {"png", &ScriptRunner::Png},
        {"get", &ScriptRunner::Get},
    };

    Words words(line);
    m_command = words.Next();
    if (m_command.empty() || m_command.front() == '#') {
        return true;
    }
    m_error.clear();
    for (const auto& command : kCommands) {
        if (command.name == m_command) {
            if ((this->*command.handler)(words)) {
                return true;
            }
            error = m_error;
            return false;
        }
    }
    error = "unknown command " + Quoted(m_command);
    return false;
}

bool ScriptRunner::Fail(std::string reason)
{
    m_error = std::string(m_command) + ": " + reason;
    return false;
}

Control* ScriptRunner::NextControl(Words& words)
{
    const std::string_view word = words.Next();
    if (word.empty()) {
        Fail("missing control (an id such as 1004 or a name such as IDC_LEN)");
        return nullptr;
    }
    int id = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), id);
    if (ec != std::errc() || end != word.data() + word.size()) {
        id = ControlIdByName(std::string(word).c_str());
    }
    Control* control = id > 0 ? m_dlg.GetDlgItem(id) : nullptr;
    if (control == nullptr) {
        Fail("unknown control " + Quoted(word));
    }
    return control;
}

bool ScriptRunner::NextInteger(Words& words, const char* what, long long min, long long max,
                               long long& value)
{
    return ParseInteger(words.Next(), what, min, max, value);
}

bool ScriptRunner::ParseInteger(std::string_view word, const char* what, long long min,
                                long long max, long long& value)
{
    const std::string range = std::string(what) + " must be an integer from " +
                              std::to_string(min) + " to " + std::to_string(max);
    if (word.empty()) {
        return Fail("missing " + std::string(what) + " (" + range + ")");
    }
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value < min || value > max) {
        return Fail(range + ", not " + Quoted(word));
    }
    return true;
}

bool ScriptRunner::NoMoreWords(Words& words)
{
    const std::string_view extra = words.Next();
    if (!extra.empty()) {
        return Fail("unexpected " + Quoted(extra));
    }
    return true;
}

bool ScriptRunner::Text(Words& words)
{
    Control* control = NextControl(words);
    if (control == nullptr) {
        return false;
    }
    if (!control->IsEdit()) {
        return Fail(std::string(control->Name()) + " is not an edit box");
    }
    control->SetText(words.Rest());
    return true;
}

bool ScriptRunner::Type(Words& words)
{
    Control* control = NextControl(words);
    if (control == nullptr) {
        return false;
    }
    if (!control->IsEdit()) {
        return Fail(std::string(control->Name()) + " is not an edit box");
    }
    const std::string_view chars = words.Rest();
    if (chars.empty()) {
        return Fail("missing characters to type");
    }
    control->SelectAll();
    for (char c : chars) {
        // A refused keystroke leaves the box as it was.
        (void)control->Type(c);
    }
    return true;
}

bool ScriptRunner::Click(Words& words)
{
    Control* control = NextControl(words);
    if (control == nullptr || !NoMoreWords(words)) {
        return false;
    }
    if (!control->IsButton()) {
        return Fail(std::string(control->Name()) + " is not a button or check box");
    }
    control->Click();
    return true;
}

bool ScriptRunner::Check(Words& words)
{
    Control* control = NextControl(words);
    if (control == nullptr) {
        return false;
    }
    long long state = 0;
    if (!NextInteger(words, "N", INT32_MIN, INT32_MAX, state) || !NoMoreWords(words)) {
        return false;
    }
    if (control->Kind() != ControlKind::Check) {
        return Fail(std::string(control->Name()) + " is not a check box");
    }
    control->SetCheck(static_cast<int>(state));
    return true;
}

bool ScriptRunner::Mouse(Words& words)
{
    const std::string_view action = words.Next();
    if (action != "down" && action != "move") {
        return Fail(action.empty() ? std::string("missing down or move")
                                   : "expected down or move, not " + Quoted(action));
    }
    long long x = 0;
    long long y = 0;
    if (!NextInteger(words, "X", -kMaxPointer, kMaxPointer, x) ||
        !NextInteger(words, "Y", -kMaxPointer, kMaxPointer, y)) {
        return false;
    }
    int keyFlags = 0;
    if (action == "down") {
        keyFlags = MK_LBUTTON;
    } else {
        const std::string_view button = words.Next();
        if (button == "l") {
            keyFlags = MK_LBUTTON;
        } else if (!button.empty()) {
            return Fail("expected l (left button held) or nothing, not " + Quoted(button));
        }
    }
    if (!NoMoreWords(words)) {
        return false;
    }
    m_dlg.OnMouse(keyFlags, static_cast<int>(x), static_cast<int>(y));
    return true;
}

bool ScriptRunner::Key(Words& words)
{
    const std::string_view key = words.Next();
    if (key != "enter" && key != "esc") {
        return Fail(key.empty() ? std::string("missing enter or esc")
                                : "expected enter or esc, not " + Quoted(key));
    }
    if (!NoMoreWords(words)) {
        return false;
    }
    if (key == "enter") {
        m_dlg.OnOK();
    } else {
        m_dlg.OnCancel();
    }
    return true;
}

bool ScriptRunner::Sys(Words& words)
{
    long long id = 0;
    if (!NextInteger(words, "N", 0, UINT32_MAX, id) || !NoMoreWords(words)) {
        return false;
    }
    m_dlg.OnSysCommand(static_cast<unsigned int>(id));
    return true;
}

bool ScriptRunner::Minimize(Words& words)
{
    return SetMinimized(words, true);
}

bool ScriptRunner::Restore(Words& words)
{
    return SetMinimized(words, false);
}

bool ScriptRunner::SetMinimized(Words& words, bool minimized)
{
    if (!NoMoreWords(words)) {
        return false;
    }
    // The window keeps its size here; the size change that follows is by zero.
    m_dlg.OnSize(minimized ? SizeType::Minimized : SizeType::Restored, m_dlg.WindowWidth(),
                 m_dlg.WindowHeight());
    return true;
}

bool ScriptRunner::Resize(Words& words)
{
    long long width = 0;
    long long height = 0;
    if (!NextInteger(words, "W", 1, kMaxWindowSize, width) ||
        !NextInteger(words, "H", 1, kMaxWindowSize, height) || !NoMoreWords(words)) {
        return false;
    }
    m_dlg.OnSize(m_dlg.IsIconic() ? SizeType::Minimized : SizeType::Restored,
                 static_cast<int>(width), static_cast<int>(height));
    return true;
}

bool ScriptRunner::Frame(Words& words)
{
    long long count = 1;
    const std::string_view word = words.Next();
    if (!word.empty() && !ParseInteger(word, "N", 0, kMaxFrames, count)) {
        return false;
    }
    if (!NoMoreWords(words)) {
        return false;
    }
    for (long long i = 0; i < count; ++i) {
        // The pump without its pause: a script runs as fast as the frames can be made.
        m_app.OnIdle(static_cast<long>(i));
    }
    return true;
}

bool ScriptRunner::Png(Words& words)
{
    const std::string_view path = words.Rest();
    if (path.empty()) {
        return Fail("missing PATH");
    }
    const PixelBitmap* frame = m_dlg.BackBuffer();
    if (frame == nullptr || !frame->IsCreated()) {
        return Fail("no frame to write: none drawn yet, or the canvas has no area");
    }
    if (!WritePngFile(std::string(path), frame->Pixels(), frame->Width(), frame->Height())) {
        return Fail("cannot write " + Quoted(path));
    }
    return true;
}

bool ScriptRunner::Get(Words& words)
{
    const std::string_view name = words.Next();
    if (name.empty()) {
        return Fail("missing NAME");
    }
    std::string value;
    std::string shownName(name);
    if (name == "text" || name == "check" || name == "rect" || name == "tooltip") {
        Words lookAhead = words;
        const std::string_view controlWord = lookAhead.Next();
        const Control* control = NextControl(words);
        if (control == nullptr || !NoMoreWords(words)) {
            return false;
        }
        shownName += ' ';
        shownName += controlWord;
        if (name == "text") {
            value = control->GetText();
        } else if (name == "check") {
            value = std::to_string(control->GetCheck());
        } else if (name == "rect") {
            const Rect& r = control->GetRect();
            value = std::to_string(r.left) + ' ' + std::to_string(r.top) + ' ' +
                    std::to_string(r.right) + ' ' + std::to_string(r.bottom);
        } else {
            value = ToolTipText(control->Id());
        }
    } else if (name == "cell") {
        const int64_t cells = m_dlg.m_grid.CellCount();
        if (cells == 0) {
            return Fail("the grid has no cells");
        }
        const std::string_view indexWord = words.Next();
        long long index = 0;
        if (!ParseInteger(indexWord, "K", 0, cells - 1, index) || !NoMoreWords(words)) {
            return false;
        }
        const Spinner& cell = m_dlg.m_grid.cells[static_cast<size_t>(index)];
        shownName += ' ';
        shownName += indexWord;
        value = FormatShortest(cell.velX) + ' ' + FormatShortest(cell.velY) + ' ' +
                std::to_string(cell.col) + ' ' + std::to_string(cell.row);
    } else {
        const NamedValue* found = nullptr;
        for (const NamedValue& named : kNamedValues) {
            if (name == named.name) {
                found = &named;
            }
        }
        if (found == nullptr) {
            return Fail("unknown name " + Quoted(name));
        }
        if (!NoMoreWords(words)) {
            return false;
        }
        value = found->read(m_dlg);
    }
    m_output << shownName << ' ' << value << '\n';
    return true;
}
