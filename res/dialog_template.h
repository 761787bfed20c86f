#pragma once

#include "ui/dialog.h"

// Template 102: the main window with its 38 controls in template (tab) order.
extern const DialogTemplate kMainTemplate;

// Template 100: the about box.
extern const DialogTemplate kAboutTemplate;

// String 101, the system-menu entry that opens the about box.
extern const char* const kAboutMenuText;

struct ToolTipEntry {
    int id;
    const char* text;
};

// The 25 tooltips in the order they are registered.
extern const ToolTipEntry kToolTips[25];

// The tooltip of control `id`, or "" for a control without one.
const char* ToolTipText(int id);

// The IDC_ name of a control of template 102 to its id, or 0.
int ControlIdByName(const char* name);
