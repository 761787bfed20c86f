/*
 * Keeps controls and their flags in parallel arrays, filled up to count, and on a resize shifts
 * just the edges an entry's flags name.
 */
#include "panel/anchor_table.h"

#include "ui/control.h"

void AnchorTable::AddAnchor(Control* control, int32_t anchorFlags)
{
    if (count >= MAX_ANCHORS) {
        return;
    }
    controls[static_cast<size_t>(count)] = control;
    flags[static_cast<size_t>(count)] = anchorFlags;
    ++count;
}

void AnchorTable::Apply(int dx, int dy) const
{
    for (int32_t i = 0; i < count; ++i) {
        Control* control = controls[static_cast<size_t>(i)];
        const int32_t f = flags[static_cast<size_t>(i)];
        Rect rect = control->GetRect();
        if (f & ANCHOR_MOVE_TOP) {
            rect.top += dy;
        }
        if (f & ANCHOR_MOVE_BOTTOM) {
            rect.bottom += dy;
        }
        if (f & ANCHOR_MOVE_LEFT) {
            rect.left += dx;
        }
        // With dx = 10, edges 20 and 50 become 30 and 60 when both flags are set; the right flag
        // alone gives 20 and 60, a wider control.
        if (f & ANCHOR_MOVE_RIGHT) {
            rect.right += dx;
        }
        // Every entry is moved, also by zero.
        control->SetRect(rect);
    }
}
