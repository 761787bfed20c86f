#pragma once

#include <cstdint>

class CTorvelleDlg;

// One cell of the field as a host reads it.
struct CellState {
    float velX;
    float velY;
    int32_t col;
    int32_t row;
};

// The program's state, read-only, for hosts that report it (the script's `get`). It reads the
// live values on every call and holds nothing of its own.
class StateView {
public:
    explicit StateView(const CTorvelleDlg& dlg) : m_dlg(dlg) {}

    // The parameter block.
    float RotCenX() const;
    float RotCenY() const;
    float Len() const;
    float RotRad() const;
    float RotOff() const;
    float RotFac() const;
    int32_t ResetMode() const;
    bool DrawDot() const;
    bool DrawDash() const;
    bool DrawTail() const;
    bool DrawCross() const;

    // The main window's members.
    float Speed() const;
    float PausedSpeed() const;
    int32_t ReversePeriod() const;
    int32_t ReverseCountdown() const;
    int32_t RecenterPeriod() const;
    int32_t RecenterCountdown() const;
    bool StorePhase() const;
    float MouseX() const;
    float MouseY() const;
    bool RebuildPending() const;
    int32_t LastWidth() const;
    int32_t LastHeight() const;

    // The grid: its counts, the cells in storage and one cell by index (0 <= index < CellCount).
    int32_t Across() const;
    int32_t Down() const;
    int64_t CellCount() const;
    CellState Cell(int64_t index) const;

    // Paints so far, the window's client size and state, and the frame's scale.
    int64_t Frames() const;
    int WindowWidth() const;
    int WindowHeight() const;
    bool IsMinimized() const;
    double PixelScale() const;

private:
    const CTorvelleDlg& m_dlg;
};
