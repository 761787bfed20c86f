// The script's `get`: one line "NAME VALUE" for a control, a cell or a named value.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <ostream>

#include "app/torvelle_app.h"
#include "hosts/script/script_runner.h"
#include "hosts/script/script_words.h"
#include "res/dialog_template.h"

namespace {

// The shortest text that reads back to the same float. Every NaN is "nan", as in the presets:
// its sign is the processor's (inf - inf sets it on x86, not on ARM, POWER or s390x).
std::string Shortest(float value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FlagText(bool value) { return value ? "1" : "0"; }

// The values that `get` prints by a single name.
struct NamedValue {
    const char* name;
    std::string (*read)(const StateView& state);
};

const NamedValue kNamedValues[] = {
    {"RotCenX", [](const StateView& s) { return Shortest(s.RotCenX()); }},
    {"RotCenY", [](const StateView& s) { return Shortest(s.RotCenY()); }},
    {"Len", [](const StateView& s) { return Shortest(s.Len()); }},
    {"RotRad", [](const StateView& s) { return Shortest(s.RotRad()); }},
    {"RotOff", [](const StateView& s) { return Shortest(s.RotOff()); }},
    {"RotFac", [](const StateView& s) { return Shortest(s.RotFac()); }},
    {"ResetMode", [](const StateView& s) { return std::to_string(s.ResetMode()); }},
    {"DrawDot", [](const StateView& s) { return FlagText(s.DrawDot()); }},
    {"DrawDash", [](const StateView& s) { return FlagText(s.DrawDash()); }},
    {"DrawTail", [](const StateView& s) { return FlagText(s.DrawTail()); }},
    {"DrawCross", [](const StateView& s) { return FlagText(s.DrawCross()); }},
    {"m_speed", [](const StateView& s) { return Shortest(s.Speed()); }},
    {"m_pausedSpeed", [](const StateView& s) { return Shortest(s.PausedSpeed()); }},
    {"m_reversePeriod", [](const StateView& s) { return std::to_string(s.ReversePeriod()); }},
    {"m_reverseCountdown",
     [](const StateView& s) { return std::to_string(s.ReverseCountdown()); }},
    {"m_recenterPeriod",
     [](const StateView& s) { return std::to_string(s.RecenterPeriod()); }},
    {"m_recenterCountdown",
     [](const StateView& s) { return std::to_string(s.RecenterCountdown()); }},
    {"m_storePhase", [](const StateView& s) { return FlagText(s.StorePhase()); }},
    {"m_mouseX", [](const StateView& s) { return Shortest(s.MouseX()); }},
    {"m_mouseY", [](const StateView& s) { return Shortest(s.MouseY()); }},
    {"m_rebuildBuffer", [](const StateView& s) { return FlagText(s.RebuildPending()); }},
    {"m_lastWidth", [](const StateView& s) { return std::to_string(s.LastWidth()); }},
    {"m_lastHeight", [](const StateView& s) { return std::to_string(s.LastHeight()); }},
    {"across", [](const StateView& s) { return std::to_string(s.Across()); }},
    {"down", [](const StateView& s) { return std::to_string(s.Down()); }},
    {"frames", [](const StateView& s) { return std::to_string(s.Frames()); }},
};

}  // namespace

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
        const int64_t cells = m_app.State().CellCount();
        if (cells == 0) {
            return Fail("the grid has no cells");
        }
        const std::string_view indexWord = words.Next();
        long long index = 0;
        if (!ParseInteger(indexWord, "K", 0, cells - 1, index) || !NoMoreWords(words)) {
            return false;
        }
        const CellState cell = m_app.State().Cell(index);
        shownName += ' ';
        shownName += indexWord;
        value = Shortest(cell.velX) + ' ' + Shortest(cell.velY) + ' ' +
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
        value = found->read(m_app.State());
    }
    m_output << shownName << ' ' << value << '\n';
    return true;
}
