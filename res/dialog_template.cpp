#include "res/dialog_template.h"

#include <cstring>

#include "res/resource.h"

namespace {

using K = ControlKind;

const ControlTemplate kMainControls[] = {
    {IDC_PREV_SLOT, "IDC_PREV_SLOT", K::Push, 371, 11, 14, 10, "<"},
    {IDC_NEXT_SLOT, "IDC_NEXT_SLOT", K::Push, 387, 11, 14, 10, ">"},
    {IDC_SLOT, "IDC_SLOT", K::SlotEdit, 371, 21, 30, 12, ""},
    {IDC_STORE_NEW, "IDC_STORE_NEW", K::Push, 371, 35, 30, 10, "sto new"},
    {IDC_STORE_OVER, "IDC_STORE_OVER", K::Push, 371, 46, 30, 10, "sto ovr"},
    {IDC_PHASE, "IDC_PHASE", K::Check, 369, 56, 31, 10, "Phase"},
    {IDC_DELETE_SLOT, "IDC_DELETE_SLOT", K::Push, 385, 66, 16, 8, "X"},
    {IDC_FAST_REWIND, "IDC_FAST_REWIND", K::Push, 368, 80, 10, 15, "<<"},
    {IDC_REWIND, "IDC_REWIND", K::Push, 378, 80, 7, 15, "<"},
    {IDC_FORWARD, "IDC_FORWARD", K::Push, 386, 80, 7, 15, ">"},
    {IDC_FAST_FORWARD, "IDC_FAST_FORWARD", K::Push, 394, 80, 10, 15, ">>"},
    {IDC_PAUSE, "IDC_PAUSE", K::Push, 368, 95, 36, 10, "| |"},
    {IDC_MODE_DOWN, "IDC_MODE_DOWN", K::Push, 368, 110, 8, 10, "<"},
    {IDC_RESET, "IDC_RESET", K::Push, 376, 110, 19, 10, "reset"},
    {IDC_MODE_UP, "IDC_MODE_UP", K::Push, 396, 110, 8, 10, ">"},
    {IDC_ACROSS, "IDC_ACROSS", K::DigitEdit, 381, 125, 20, 15, ""},
    {IDC_DOWN, "IDC_DOWN", K::DigitEdit, 381, 140, 20, 15, ""},
    {IDC_LEN, "IDC_LEN", K::Edit, 381, 155, 20, 15, ""},
    {IDC_ROTRAD, "IDC_ROTRAD", K::Edit, 381, 170, 20, 15, ""},
    {IDC_ROTOFF, "IDC_ROTOFF", K::Edit, 381, 185, 20, 15, ""},
    {IDC_ROTFAC, "IDC_ROTFAC", K::Edit, 381, 200, 20, 15, ""},
    {IDC_REVERSE, "IDC_REVERSE", K::DigitEdit, 381, 215, 20, 15, ""},
    {IDC_RECENTER, "IDC_RECENTER", K::DigitEdit, 381, 230, 20, 15, ""},
    {IDC_DOT, "IDC_DOT", K::Check, 370, 250, 30, 10, "Dot"},
    {IDC_DASH, "IDC_DASH", K::Check, 370, 261, 30, 10, "Dash"},
    {IDC_TAIL, "IDC_TAIL", K::Check, 370, 270, 30, 10, "Tail"},
    {IDC_CROSS, "IDC_CROSS", K::Check, 370, 280, 30, 10, "Cross"},
    {IDC_HELP_BUTTON, "IDC_HELP_BUTTON", K::MultiLinePush, 375, 295, 25, 25, "???\n???"},
    {IDC_CANVAS, "IDC_CANVAS", K::Frame, 1, 5, 364, 352, ""},
    {IDC_LABEL_ACROSS, "IDC_LABEL_ACROSS", K::Label, 371, 125, 10, 15, "m"},
    {IDC_LABEL_DOWN, "IDC_LABEL_DOWN", K::Label, 371, 140, 10, 15, "n"},
    {IDC_LABEL_LEN, "IDC_LABEL_LEN", K::Label, 371, 155, 10, 15, "len"},
    {IDC_LABEL_ROTRAD, "IDC_LABEL_ROTRAD", K::Label, 371, 170, 10, 15, "(r * "},
    {IDC_LABEL_ROTOFF, "IDC_LABEL_ROTOFF", K::Label, 371, 185, 10, 15, "+"},
    {IDC_LABEL_ROTFAC, "IDC_LABEL_ROTFAC", K::Label, 371, 200, 10, 15, ")*"},
    {IDC_GROUP_PRESETS, "IDC_GROUP_PRESETS", K::Group, 367, 1, 37, 75, "Presets"},
    {IDC_LABEL_REVERSE, "IDC_LABEL_REVERSE", K::Label, 369, 215, 10, 15, "rev"},
    {IDC_LABEL_RECENTER, "IDC_LABEL_RECENTER", K::RightLabel, 369, 230, 11, 15, "cen"},
};

const ControlTemplate kAboutControls[] = {
    {IDOK, "IDOK", K::Push, 229, 7, 32, 14, "OK"},
    {-1, "", K::Label, 7, 7, 176, 41,
     "Torvelle by Quenmarl, 200303\n"
     "a bunch of sticks spinning in circles at different speeds!\n"
     "Sweet!\n"
     "\n"
     "quenmarl@torvelle.invalid"},
    {-1, "", K::RightLabel, 7, 60, 254, 17,
     "Thanks to the published article on drawing dialogs without flicker:\n"
     "https://flicker-free-dialogs.invalid/"},
};

}  // namespace

const DialogTemplate kMainTemplate = {IDD_MAIN, "Torvelle", 405, 358, kMainControls,
                                      static_cast<int>(std::size(kMainControls))};

const DialogTemplate kAboutTemplate = {IDD_ABOUTBOX, "Torvelle", 268, 84, kAboutControls,
                                       static_cast<int>(std::size(kAboutControls))};

const char* const kAboutMenuText = "&About Torvelle !";

const ToolTipEntry kToolTips[25] = {
    {IDC_ACROSS, "Number of spinners ACROSS"},
    {IDC_DOWN, "Number of spinners UP & DOWN"},
    {IDC_LEN, "Length of each spinner"},
    {IDC_ROTRAD, "Spinner Speed Radial Factor"},
    {IDC_ROTOFF, "Spinner Speed Constant"},
    {IDC_ROTFAC, "Spinner Speed Global Factor"},
    {IDC_REVERSE, "Reverse Direction Period"},
    {IDC_RECENTER, "Change Center Spot Period"},
    {IDC_DOT, "Draw the Dot!"},
    {IDC_DASH, "Draw the Dash!"},
    {IDC_TAIL, "Draw the Tail!"},
    {IDC_CROSS, "Is it an X or a Plus ?!"},
    {IDC_PHASE, "Store phase for each spinner option"},
    {IDC_SLOT, "Current Stored Settings uh Slot"},
    {IDC_FAST_REWIND, "Fast Rewind"},
    {IDC_FAST_FORWARD, "Fast Forward"},
    {IDC_REWIND, "Rewind"},
    {IDC_FORWARD, "Forward"},
    {IDC_PAUSE, "Pause"},
    {IDC_STORE_NEW, "Store settings to next available slot"},
    {IDC_STORE_OVER, "Store settings to current slot"},
    {IDC_DELETE_SLOT, "Destory current slot"},
    {IDC_PREV_SLOT, "Previous Stored Settings"},
    {IDC_NEXT_SLOT, "Next Stored Settings"},
    {IDC_HELP_BUTTON, "Heeellllppppp"},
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

int ControlIdByName(const char* name)
{
    for (const ControlTemplate& control : kMainControls) {
        if (std::strcmp(control.name, name) == 0) {
            return control.id;
        }
    }
    return 0;
}
