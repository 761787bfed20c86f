#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <locale.h>

#include "field/number_text.h"
#include "ui/dialog.h"
#include "ui/rect.h"

namespace {

const ControlTemplate kControls[] = {
    {1, "IDC_EDIT", ControlKind::Edit, 0, 0, 10, 10, ""},
    {2, "IDC_DIGITS", ControlKind::DigitEdit, 0, 0, 10, 10, ""},
    {3, "IDC_SLOT", ControlKind::SlotEdit, 0, 0, 10, 10, "0"},
    {4, "IDC_PUSH", ControlKind::Push, 0, 0, 10, 10, "go"},
    {5, "IDC_CHECK", ControlKind::Check, 0, 0, 10, 10, "box"},
    {6, "IDC_LABEL", ControlKind::Label, 0, 0, 10, 10, "m"},
};
const DialogTemplate kTemplate = {1, "test", 100, 100, kControls, 6};

// Records every notification with what the control held when its handler ran.
class RecordingDialog : public Dialog {
public:
    RecordingDialog() : Dialog(kTemplate) { CreateControls(); }

    struct Event {
        NotifyCode code;
        int id;
        std::string text;
        int check;
    };
    std::vector<Event> events;

protected:
    void OnCommand(NotifyCode code, int id) override
    {
        const Control* control = GetDlgItem(id);
        events.push_back({code, id, control->GetText(), control->GetCheck()});
    }
};

TEST(WindowLayer, DialogUnitsBecomePixels)
{
    EXPECT_EQ(DialogUnitsToPixels(0, 0, 405, 358), (Rect{0, 0, 608, 582}));
    EXPECT_EQ(DialogUnitsToPixels(1, 5, 364, 352), (Rect{2, 8, 548, 580}));
    EXPECT_EQ(DialogUnitsToPixelsX(-1), -2);  // halves away from zero
    EXPECT_EQ(DialogUnitsToPixelsY(-4), -7);
}

TEST(WindowLayer, SettingATextNotifiesBeforeReturningEvenWhenUnchanged)
{
    RecordingDialog dlg;
    Control* edit = dlg.GetDlgItem(1);
    edit->SetText("abc");
    ASSERT_EQ(dlg.events.size(), 1u);
    EXPECT_EQ(dlg.events[0].code, EN_CHANGE);
    EXPECT_EQ(dlg.events[0].text, "abc");
    edit->SetText("abc");
    EXPECT_EQ(dlg.events.size(), 2u);

    // A digit box takes any text the program sets; labels and buttons do not notify.
    dlg.GetDlgItem(2)->SetText("x1");
    EXPECT_EQ(dlg.GetDlgItem(2)->GetText(), "x1");
    EXPECT_EQ(dlg.events.size(), 3u);
    dlg.GetDlgItem(6)->SetText("n");
    dlg.GetDlgItem(4)->SetText("stop");
    EXPECT_EQ(dlg.events.size(), 3u);
}

TEST(WindowLayer, CheckStateAndClicks)
{
    RecordingDialog dlg;
    Control* box = dlg.GetDlgItem(5);
    box->SetCheck(2);
    EXPECT_TRUE(dlg.events.empty());
    EXPECT_EQ(box->GetCheck(), 2);

    // An automatic check box toggles before it notifies.
    EXPECT_TRUE(box->Click());
    EXPECT_TRUE(box->Click());
    ASSERT_EQ(dlg.events.size(), 2u);
    EXPECT_EQ(dlg.events[0].code, BN_CLICKED);
    EXPECT_EQ(dlg.events[0].check, 1);
    EXPECT_EQ(dlg.events[1].check, 0);

    EXPECT_TRUE(dlg.GetDlgItem(4)->Click());
    EXPECT_EQ(dlg.events.back().id, 4);
    EXPECT_FALSE(dlg.GetDlgItem(6)->Click());
    EXPECT_FALSE(dlg.GetDlgItem(1)->Click());
    EXPECT_EQ(dlg.events.size(), 3u);
}

TEST(WindowLayer, TypingIsOneChangePerAcceptedKeystroke)
{
    const struct {
        int id;
        const char* typed;
        const char* finalText;
        size_t changes;
    } cases[] = {
        {1, "-.5e", "-.5e", 4},
        {2, "1a2b", "12", 2},
        {2, "abc", "", 0},
        {3, "5", "0", 0},
        {6, "x", "m", 0},
    };
    for (const auto& c : cases) {
        RecordingDialog dlg;
        Control* control = dlg.GetDlgItem(c.id);
        for (const char* p = c.typed; *p; ++p) {
            control->Type(*p);
        }
        EXPECT_EQ(control->GetText(), c.finalText) << c.typed;
        EXPECT_EQ(dlg.events.size(), c.changes) << c.typed;
    }
}

TEST(WindowLayer, TypingOverASelectionReplacesIt)
{
    RecordingDialog dlg;
    Control* edit = dlg.GetDlgItem(2);
    edit->SetText("11");
    edit->SelectAll();
    edit->Type('x');  // refused: the selection stays
    edit->Type('2');
    edit->Type('0');
    EXPECT_EQ(edit->GetText(), "20");
    ASSERT_EQ(dlg.events.size(), 3u);
    EXPECT_EQ(dlg.events[1].text, "2");
}

TEST(WindowLayer, TextStampStaysOnlyWhileTheTextGrowsAtItsEnd)
{
    RecordingDialog dlg;
    Control* edit = dlg.GetDlgItem(1);
    Control* digits = dlg.GetDlgItem(2);
    EXPECT_NE(edit->TextStamp(), digits->TextStamp());

    std::vector<uint64_t> seen = {edit->TextStamp(), digits->TextStamp()};
    const auto expectNew = [&seen](uint64_t stamp, const char* what) {
        for (uint64_t old : seen) {
            EXPECT_NE(stamp, old) << what << ": a stamp came back";
        }
        seen.push_back(stamp);
    };

    edit->Type('1');
    edit->Type('2');
    EXPECT_EQ(edit->TextStamp(), seen[0]) << "keystrokes at the end";
    edit->UserEdited("123");
    EXPECT_EQ(edit->TextStamp(), seen[0]) << "an edit that adds at the end";
    EXPECT_EQ(edit->GetText(), "123");

    edit->SelectAll();
    edit->Type('4');
    expectNew(edit->TextStamp(), "typing over the selection");
    edit->SetText("45");
    expectNew(edit->TextStamp(), "the program sets a text that looks grown");
    edit->UserEdited("5");
    expectNew(edit->TextStamp(), "an edit that removes");
    edit->UserEdited("x5");
    expectNew(edit->TextStamp(), "an edit before the end");
    EXPECT_EQ(edit->GetText(), "x5");
    EXPECT_EQ(dlg.events.size(), 7u);  // one change each, also for the in-place ones
}

// ---------------------------------------------------------------------------------------------
// Box texts read while they are typed: every keystroke's reading must be the plain one.

// The rule written out plainly: the longest decimal at the start (white space, sign, digits,
// point, digits, exponent with at least one digit), read by strtod under the C locale, with the
// magnitude capped at the largest float.
double PlainDecimal(const std::string& text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const auto isDigit = [&text](size_t i) {
        return i < text.size() && text[i] >= '0' && text[i] <= '9';
    };
    size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos) {
        return 0.0;
    }
    const size_t start = i;
    if (text[i] == '+' || text[i] == '-') {
        ++i;
    }
    size_t digits = 0;
    for (; isDigit(i); ++i, ++digits) {
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; isDigit(i); ++i, ++digits) {
        }
    }
    if (digits == 0) {
        return 0.0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        if (isDigit(j)) {
            for (i = j; isDigit(i); ++i) {
            }
        }
    }
    const std::string number = text.substr(start, i - start);
    const double value = strtod_l(number.c_str(), nullptr, cLocale);
    return std::fabs(value) > FLT_MAX ? std::copysign(double{FLT_MAX}, value) : value;
}

int32_t PlainInteger(const std::string& text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const long long value = strtoll_l(text.c_str(), nullptr, 10, cLocale);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// The exact decimal of the point halfway between a double and the next one up, as "D.DDDe±X"
// with every digit (long double holds it exactly), and its parts.
struct Halfway {
    std::string mantissa;
    std::string exponent;
};

Halfway HalfwayAbove(double d)
{
    const long double mid = (static_cast<long double>(d) + std::nextafter(d, INFINITY)) / 2;
    std::vector<char> text(1400);
    std::snprintf(text.data(), text.size(), "%.1100Le", mid);
    std::string all = text.data();
    const size_t e = all.find('e');
    std::string mantissa = all.substr(0, e);
    mantissa.erase(mantissa.find_last_not_of('0') + 1);
    return {mantissa, all.substr(e)};
}

struct LongText {
    const char* name;
    std::string text;
};

std::vector<LongText> LongTexts()
{
    std::string digits;
    while (digits.size() < 1500) {
        digits += "1234567890";
    }
    const Halfway near1 = HalfwayAbove(1.0 + 0x1p-40);
    const Halfway denormal = HalfwayAbove(std::nextafter(0.0, 1.0));
    const Halfway big = HalfwayAbove(0x1.fffffffffffffp+127);
    const std::string zeros(1200, '0');
    return {
        {"Zeros", std::string(1500, '0')},
        {"PointZeros", "0." + zeros},
        {"OneZeros", "1" + zeros},
        {"Digits", digits},
        {"FractionDigits", "-0." + digits},
        {"LeadingZerosThenDigits", zeros + digits.substr(0, 900)},
        {"TinyThenExponent", "0." + std::string(420, '0') + "17e+450"},
        {"TinyWithoutExponent", "0." + std::string(420, '0') + "17"},
        {"BelowTheSmallestDouble", denormal.mantissa + zeros + denormal.exponent},
        {"JustAboveHalfTheSmallestDouble", denormal.mantissa + zeros + "1" + denormal.exponent},
        {"HalfwayTiesToEven", near1.mantissa + zeros + near1.exponent},
        {"HalfwayWithAFarDigit", near1.mantissa + zeros + "1" + near1.exponent},
        {"HalfwayNearTheFloatLimit", big.mantissa + zeros + "3" + big.exponent},
        {"FloatMaxThenDigits", "340282346638528859811704183484516925440." + zeros + "1"},
        {"HugeExponent", "1e" + std::string(1200, '9')},
        {"HugeNegativeExponent", "-7.5e-" + std::string(1200, '9')},
        {"ZeroWithHugeExponent", "0e" + std::string(1200, '9')},
        {"ExponentZeros", "2.5e-" + zeros + "3"},
        {"SpacesAndSign", std::string(600, ' ') + "\t-" + digits.substr(0, 700)},
        {"EndsEarly", "12.5x" + digits},
        {"ExponentWithoutDigits", "6.25e+" + digits},
        {"SignOnly", "-" + std::string(800, ' ') + "5"},
    };
}

TEST(BoxReading, EveryKeystrokeReadsAsThePlainReading)
{
    for (const LongText& row : LongTexts()) {
        RecordingDialog dlg;
        Control* edit = dlg.GetDlgItem(1);
        edit->SelectAll();
        size_t wrong = 0;
        for (const char c : row.text) {
            ASSERT_TRUE(edit->Type(c));
            const std::string& text = edit->GetText();
            const double decimal = ReadDecimal(text, edit->TextStamp());
            const double plain = PlainDecimal(text);
            const int32_t integer = ReadInteger(text, edit->TextStamp());
            if (std::bit_cast<uint64_t>(decimal) != std::bit_cast<uint64_t>(plain) ||
                integer != PlainInteger(text)) {
                if (++wrong <= 3) {
                    ADD_FAILURE() << row.name << " after " << text.size() << " keystrokes: "
                                  << decimal << " and " << integer << ", plainly " << plain
                                  << " and " << PlainInteger(text);
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << row.name;
        EXPECT_EQ(ReadDecimal(row.text), PlainDecimal(row.text)) << row.name;
        EXPECT_EQ(ReadInteger(row.text), PlainInteger(row.text)) << row.name;
    }
}

TEST(BoxReading, ANewTextUnderTheSameBoxIsReadAfresh)
{
    RecordingDialog dlg;
    Control* edit = dlg.GetDlgItem(1);
    const std::string zeros(900, '0');
    for (const char c : "1" + zeros) {
        edit->Type(c);
    }
    EXPECT_EQ(ReadDecimal(edit->GetText(), edit->TextStamp()), FLT_MAX);
    const struct {
        const char* how;
        void (*change)(Control&);
        double value;
    } changes[] = {
        {"set", [](Control& box) { box.SetText("2"); }, 2.0},
        {"typed over", [](Control& box) { box.SelectAll(); box.Type('3'); }, 3.0},
        {"edited shorter", [](Control& box) { box.UserEdited(""); }, 0.0},
        {"edited before the end", [](Control& box) { box.UserEdited("-"); }, 0.0},
    };
    for (const auto& change : changes) {
        change.change(*edit);
        EXPECT_EQ(ReadDecimal(edit->GetText(), edit->TextStamp()), change.value) << change.how;
        edit->Type('5');
        EXPECT_EQ(ReadDecimal(edit->GetText(), edit->TextStamp()), PlainDecimal(edit->GetText()))
            << change.how;
    }
}

TEST(BoxReading, ManyBoxesTypedInTurnKeepTheirOwnReadings)
{
    // More boxes than readings are kept, each typed one keystroke at a time in turn.
    const ControlTemplate row = {1, "IDC_EDIT", ControlKind::Edit, 0, 0, 10, 10, ""};
    RecordingDialog owner;
    std::vector<std::unique_ptr<Control>> boxes;
    for (int i = 0; i < 40; ++i) {
        boxes.push_back(std::make_unique<Control>(row, owner));
        boxes.back()->SetText(std::to_string(i) + ".");
    }
    for (int round = 0; round < 30; ++round) {
        for (size_t i = 0; i < boxes.size(); i += 1 + round % 3) {
            Control& box = *boxes[i];
            box.Type(static_cast<char>('0' + (i + round) % 10));
            ASSERT_EQ(ReadDecimal(box.GetText(), box.TextStamp()), PlainDecimal(box.GetText()))
                << "box " << i << " round " << round;
            ASSERT_EQ(ReadInteger(box.GetText(), box.TextStamp()), static_cast<int32_t>(i));
        }
    }
}

}  // namespace
