#include "app/state_view.h"

#include "field/spin_params.h"
#include "panel/main_dlg.h"

float StateView::RotCenX() const { return SpinParams.RotCenX; }
float StateView::RotCenY() const { return SpinParams.RotCenY; }
float StateView::Len() const { return SpinParams.Len; }
float StateView::RotRad() const { return SpinParams.RotRad; }
float StateView::RotOff() const { return SpinParams.RotOff; }
float StateView::RotFac() const { return SpinParams.RotFac; }
int32_t StateView::ResetMode() const { return SpinParams.ResetMode; }
bool StateView::DrawDot() const { return SpinParams.DrawDot != 0; }
bool StateView::DrawDash() const { return SpinParams.DrawDash != 0; }
bool StateView::DrawTail() const { return SpinParams.DrawTail != 0; }
bool StateView::DrawCross() const { return SpinParams.DrawCross != 0; }

float StateView::Speed() const { return m_dlg.m_speed; }
float StateView::PausedSpeed() const { return m_dlg.m_pausedSpeed; }
int32_t StateView::ReversePeriod() const { return m_dlg.m_reversePeriod; }
int32_t StateView::ReverseCountdown() const { return m_dlg.m_reverseCountdown; }
int32_t StateView::RecenterPeriod() const { return m_dlg.m_recenterPeriod; }
int32_t StateView::RecenterCountdown() const { return m_dlg.m_recenterCountdown; }
bool StateView::StorePhase() const { return m_dlg.m_storePhase; }
float StateView::MouseX() const { return m_dlg.m_mouseX; }
float StateView::MouseY() const { return m_dlg.m_mouseY; }
bool StateView::RebuildPending() const { return m_dlg.m_backBuffer.RebuildMarked(); }
int32_t StateView::LastWidth() const { return m_dlg.m_lastWidth; }
int32_t StateView::LastHeight() const { return m_dlg.m_lastHeight; }

int32_t StateView::Across() const { return m_dlg.m_grid.across; }
int32_t StateView::Down() const { return m_dlg.m_grid.down; }
int64_t StateView::CellCount() const { return m_dlg.m_grid.CellCount(); }

CellState StateView::Cell(int64_t index) const
{
    const Spinner& cell = m_dlg.m_grid.cells[static_cast<size_t>(index)];
    const CellPlace place = m_dlg.m_grid.PlaceOf(index);
    return CellState{cell.velX, cell.velY, place.col, place.row};
}

int64_t StateView::Frames() const { return m_dlg.FrameCount(); }
int StateView::WindowWidth() const { return m_dlg.WindowWidth(); }
int StateView::WindowHeight() const { return m_dlg.WindowHeight(); }
bool StateView::IsMinimized() const { return m_dlg.IsIconic(); }
double StateView::PixelScale() const { return m_dlg.CurrentPixelScale(); }
