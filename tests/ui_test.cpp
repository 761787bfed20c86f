#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
