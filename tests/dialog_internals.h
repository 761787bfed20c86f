#pragma once

#include <cstdint>
#include <string>

#include "field/spinner_grid.h"
#include "panel/main_dlg.h"
#include "render/back_buffer.h"

// The one reach past WindowInput and StateView into the main window, for tests that must
// write the grid's cells or a countdown, step the field without drawing it, read or write a
// settings file by name, or watch the frame being drawn ahead. Everything else a test does
// goes through Send.
struct DialogInternals {
    static SpinnerGrid& Grid(CTorvelleDlg& d) { return d.m_grid; }
    static const SpinnerGrid& Grid(const CTorvelleDlg& d) { return d.m_grid; }
    static int32_t& ReverseCountdown(CTorvelleDlg& d) { return d.m_reverseCountdown; }

    static void StepFrame(CTorvelleDlg& d) { d.StepFrame(); }
    static void SaveSettings(CTorvelleDlg& d, const std::string& name) { d.SaveSettings(name); }
    static void LoadSettings(CTorvelleDlg& d, const std::string& name) { d.LoadSettings(name); }
    // The draw flags read from their check boxes, as the boxes' handlers do.
    static void ReadDrawFlags(CTorvelleDlg& d)
    {
        d.OnDot();
        d.OnDash();
        d.OnTail();
        d.OnCross();
    }

    static BackBuffer& Buffer(CTorvelleDlg& d) { return d.m_backBuffer; }
    static const PixelBitmap* LastFrame(const CTorvelleDlg& d) { return d.LastFrame(); }
};
