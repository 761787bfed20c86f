#include "hosts/common/stop_signals.h"
#include "hosts/script/script_runner.h"

#include <charconv>
#include <cstdint>
#include <ostream>

#include "app/torvelle_app.h"
#include "hosts/script/script_host.h"
#include "hosts/script/script_words.h"
#include "media/png_file.h"
#include "media/recorder.h"
#include "res/dialog_template.h"

ScriptRunner::ScriptRunner(CTorvelleApp& app, ScriptHost& host, std::ostream& output)
    : m_app(app), m_window(app.Window()), m_host(host), m_output(output)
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
        {"get", &ScriptRunner::Get},           {"record", &ScriptRunner::Record},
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

const Control* ScriptRunner::NextControl(Words& words)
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
    const Control* control = id > 0 ? m_window.FindControl(id) : nullptr;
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
    const Control* control = NextControl(words);
    if (control == nullptr) {
        return false;
    }
    if (!control->IsEdit()) {
        return Fail(std::string(control->Name()) + " is not an edit box");
    }
    m_window.Send(input::SetText{control->Id(), std::string(words.Rest())});
    return true;
}

bool ScriptRunner::Type(Words& words)
{
    const Control* control = NextControl(words);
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
    m_window.Send(input::SelectAll{control->Id()});
    for (char c : chars) {
        // A refused keystroke leaves the box as it was.
        (void)m_window.Send(input::Type{control->Id(), c});
    }
    return true;
}

bool ScriptRunner::Click(Words& words)
{
    const Control* control = NextControl(words);
    if (control == nullptr || !NoMoreWords(words)) {
        return false;
    }
    if (!control->IsButton()) {
        return Fail(std::string(control->Name()) + " is not a button or check box");
    }
    m_window.Send(input::Click{control->Id()});
    return true;
}

bool ScriptRunner::Check(Words& words)
{
    const Control* control = NextControl(words);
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
    m_window.Send(input::SetCheck{control->Id(), static_cast<int>(state)});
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
    m_window.Send(input::Pointer{keyFlags, static_cast<int>(x), static_cast<int>(y)});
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
    m_window.Send(input::Key{key == "enter" ? WindowKey::Enter : WindowKey::Escape});
    return true;
}

bool ScriptRunner::Sys(Words& words)
{
    long long id = 0;
    if (!NextInteger(words, "N", 0, UINT32_MAX, id) || !NoMoreWords(words)) {
        return false;
    }
    m_window.Send(input::SystemCommand{static_cast<unsigned int>(id)});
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
    m_window.Send(input::Size{minimized ? SizeType::Minimized : SizeType::Restored,
                              m_app.State().WindowWidth(), m_app.State().WindowHeight()});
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
    m_window.Send(input::Size{m_app.State().IsMinimized() ? SizeType::Minimized
                                                          : SizeType::Restored,
                              static_cast<int>(width), static_cast<int>(height)});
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
    // A stop signal ends a long run of frames early; the run then stops after this line.
    for (long long i = 0; i < count && StopSignal() == 0; ++i) {
        // The pump without its pause: a script runs as fast as the frames can be made.
        m_window.Send(input::Paint{});
    }
    return true;
}

bool ScriptRunner::Png(Words& words)
{
    const std::string_view path = words.Rest();
    if (path.empty()) {
        return Fail("missing PATH");
    }
    const ScriptHost::Frame& frame = m_host.LastFrame();
    if (frame.pixels == nullptr) {
        return Fail("no frame to write: none drawn yet, or the canvas has no area, more "
                    "than 2^28 pixels or no memory for its frame");
    }
    std::string error;
    if (!WritePngFile(std::string(path), frame.pixels, frame.width, frame.height, error)) {
        return Fail("cannot write " + Quoted(path) + ": " + error);
    }
    return true;
}

bool ScriptRunner::Record(Words& words)
{
    const std::string_view rest = words.Rest();
    Recorder& recorder = m_host.Recording();
    Words parts(rest);
    if (parts.Next() == "stop" && parts.Next().empty()) {
        if (!recorder.IsRecording()) {
            return Fail("not recording");
        }
        const std::string path = recorder.Path();
        std::string error;
        if (!recorder.Stop(error)) {
            return Fail("cannot finish " + Quoted(path) + ": " + error);
        }
        return true;
    }
    // PATH is the rest of the line, unless its last word is a number: then that is EVERY and
    // PATH what comes before it (no name of a recording ends in a number).
    std::string_view path = rest;
    long long every = Recorder::kDefaultEvery;
    const size_t blank = rest.find_last_of(" \t");
    if (blank != std::string_view::npos) {
        const std::string_view last = rest.substr(blank + 1);
        const std::string_view digits = last.starts_with('-') || last.starts_with('+')
                                            ? last.substr(1)
                                            : last;
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
            if (!ParseInteger(last, "EVERY", 1, Recorder::kMaxEvery, every)) {
                return false;
            }
            path = rest.substr(0, rest.find_last_not_of(" \t", blank) + 1);
        }
    }
    if (path.empty()) {
        return Fail("missing PATH (or stop)");
    }
    if (recorder.IsRecording()) {
        return Fail("already recording to " + Quoted(recorder.Path()) + " (record stop ends it)");
    }
    std::string error;
    if (!recorder.Start(std::string(path), static_cast<int>(every), error)) {
        return Fail("cannot record to " + Quoted(path) + ": " + error);
    }
    return true;
}
