#include "field/frame_timers.h"

#include "field/shared_random.h"

namespace {

// One step of the field's width or height, as the single-precision constant of the recentre.
constexpr float kCentreStep = static_cast<float>(1.0 / kRandomSteps);

}  // namespace

bool TimerFires(int32_t period, int32_t& countdown) noexcept
{
    if (period <= 0) {
        return false;
    }
    if (countdown > 0) {
        --countdown;
        return false;
    }
    countdown = period;
    return true;
}

void RecentreAtRandom() noexcept
{
    const int x = g_random.Next();
    const int y = g_random.Next();
    SpinParams.RotCenX = static_cast<float>(x * double{kCentreStep});
    SpinParams.RotCenY = static_cast<float>(y * double{kCentreStep});
}

void StepAtSpeed(SpinnerGrid& grid, float speed) noexcept
{
    SpeedStep step;
    step.Take(grid, speed);
    step.Run();
}

void SpeedStep::Take(SpinnerGrid& grid, float speed) noexcept
{
    const float rotFac = static_cast<float>(double{SpinParams.RotFac} * speed);
    m_grid = rotFac != 0.0f ? &grid : nullptr;
    if (m_grid != nullptr) {
        // Deferred work comes into being here, on the thread that took the step.
        grid.Flush();
        m_law = grid.LawWith(rotFac);
    }
}

void SpeedStep::Run() noexcept
{
    if (m_grid != nullptr) {
        m_grid->Step(m_law);
        m_grid = nullptr;
    }
}
