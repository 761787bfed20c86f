#include <cmath>

#include "field/frame_timers.h"
#include "field/number_text.h"
#include "field/spin_params.h"
#include "panel/main_dlg.h"

namespace {

// The default vector of every reset.
constexpr float kResetX = 0.5f;
constexpr float kResetY = 0.1f;

// The smallest magnitude of a length; shorter ones, zero among them, become this.
constexpr double kMinLen = 0.001;

// What the fast buttons add to the playback speed or take from it.
constexpr float kFastStep = 2.0f;

// Box texts are read under their stamps: while the user types, a keystroke costs only itself.
double ReadDecimalBox(const Control& box) { return ReadDecimal(box.GetText(), box.TextStamp()); }
int32_t ReadIntegerBox(const Control& box) { return ReadInteger(box.GetText(), box.TextStamp()); }

}  // namespace

void CTorvelleDlg::ReadLen()
{
    const double len = ReadDecimalBox(*m_editLen);
    SpinParams.Len = static_cast<float>(std::fabs(len) < kMinLen ? kMinLen : len);
}

void CTorvelleDlg::RestartCountdowns()
{
    m_recenterCountdown = m_recenterPeriod / 2;
    m_reverseCountdown = m_reversePeriod / 2;
}

void CTorvelleDlg::OnGridSizeChange()
{
    ReadLen();
    m_grid.Resize(ReadIntegerBox(*m_editAcross), ReadIntegerBox(*m_editDown));
    // Equal counts keep the storage, but the vectors are reset all the same.
    m_grid.Reset(kResetX, kResetY);
    OnLenChange();
}

void CTorvelleDlg::OnLenChange()
{
    ReadLen();
    m_grid.ScaleTo(SpinParams.Len);
    SpinParams.RotCenX = kDefaultCentre;
    SpinParams.RotCenY = kDefaultCentre;
    RestartCountdowns();
}

void CTorvelleDlg::OnReset() { m_grid.Reset(kResetX, kResetY); }

void CTorvelleDlg::OnModeDown()
{
    if (SpinParams.ResetMode > 0) {
        --SpinParams.ResetMode;
    }
    m_grid.Reset(kResetX, kResetY);
}

void CTorvelleDlg::OnModeUp()
{
    if (SpinParams.ResetMode < 2) {
        ++SpinParams.ResetMode;
    }
    m_grid.Reset(kResetX, kResetY);
}

void CTorvelleDlg::OnRotRadChange()
{
    SpinParams.RotRad = static_cast<float>(ReadDecimalBox(*m_editRotRad));
}

void CTorvelleDlg::OnRotOffChange()
{
    SpinParams.RotOff = static_cast<float>(ReadDecimalBox(*m_editRotOff));
}

void CTorvelleDlg::OnRotFacChange()
{
    SpinParams.RotFac = static_cast<float>(ReadDecimalBox(*m_editRotFac));
}

void CTorvelleDlg::OnReverseChange()
{
    m_reversePeriod = ReadIntegerBox(*m_editReverse);
    RestartCountdowns();
}

void CTorvelleDlg::OnRecenterChange()
{
    m_recenterPeriod = ReadIntegerBox(*m_editRecenter);
    RestartCountdowns();
}

void CTorvelleDlg::OnFastRewind()
{
    m_speed -= kFastStep;
    m_pausedSpeed = 0.0f;
}

void CTorvelleDlg::OnFastForward()
{
    m_speed += kFastStep;
    m_pausedSpeed = 0.0f;
}

void CTorvelleDlg::OnRewind()
{
    m_speed = -1.0f;
    m_pausedSpeed = 0.0f;
}

void CTorvelleDlg::OnForward()
{
    m_speed = 1.0f;
    m_pausedSpeed = 0.0f;
}

void CTorvelleDlg::OnPause()
{
    if (m_pausedSpeed == 0.0f) {
        m_pausedSpeed = m_speed;
        m_speed = 0.0f;
    } else {
        m_speed = m_pausedSpeed;
        m_pausedSpeed = 0.0f;
    }
}

void CTorvelleDlg::StepFrame()
{
    RunFrameTimers();
    StepAtSpeed(m_grid, m_speed);
}

void CTorvelleDlg::RunFrameTimers()
{
    if (TimerFires(m_reversePeriod, m_reverseCountdown)) {
        // The box shows the negated factor with six decimals and its handler reads it back, so
        // RotFac becomes exactly what the box says.
        SpinParams.RotFac = -SpinParams.RotFac;
        m_editRotFac->SetText(FormatFloatFixed6(SpinParams.RotFac).View());
    }
    if (TimerFires(m_recenterPeriod, m_recenterCountdown)) {
        RecentreAtRandom();
    }
}
