#pragma once

#include <cstdint>

#include "field/spin_params.h"
#include "field/spinner_grid.h"
#include "field/turn_table.h"
#include "tools/side_worker.h"

// The parts of a frame's step that move the field: the two frame-counting timers, the random
// recentre and the step at the playback speed. The main window holds the periods, countdowns
// and speeds and calls these in its frame.

// One frame of a timer with `period` frames between firings: while `countdown` is above 0 it
// counts down and the timer is quiet; at 0 it fires and starts again from `period`. A period of
// 0 or less never fires and leaves the countdown alone.
bool TimerFires(int32_t period, int32_t& countdown) noexcept;

// Moves the rotation centre of SpinParams to a random place: two draws of the shared generator,
// the first for x, each scaled to the field's width or height.
void RecentreAtRandom() noexcept;

// Turns the field one frame at `speed` times SpinParams.RotFac, that product rounded to single
// precision; a product of 0 leaves the field still.
void StepAtSpeed(SpinnerGrid& grid, float speed) noexcept;

// StepAtSpeed in two parts: Take works out the step from SpinParams as StepAtSpeed would now,
// and Run carries it out later, on any thread, whatever SpinParams holds by then. Between the
// two nothing but Run may change the grid; Run reads no parameter, so the thread that took the
// step may read and write SpinParams meanwhile.
class SpeedStep final : public SideJob {
public:
    void Take(SpinnerGrid& grid, float speed) noexcept;
    // Steps the grid as taken, once; nothing when the product was 0 or it has run since.
    void Run() noexcept override;

private:
    SpinnerGrid* m_grid = nullptr;  // null while there is nothing to step
    TurnLaw m_law{};
};
