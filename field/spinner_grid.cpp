#include "field/spinner_grid.h"

#include <cmath>
#include <new>

#include "field/shared_random.h"
#include "field/spin_params.h"

namespace {

// 2 pi / 33333 as the single-precision constant the resets use.
constexpr float kAngleStep = static_cast<float>(2.0 * 3.14159265358979323846 / 33333.0);

void ScaleVector(Spinner& cell, double len)
{
    const double x = cell.velX;
    const double y = cell.velY;
    const double l = std::sqrt(x * x + y * y);
    if (l == 0.0) {
        return;
    }
    const double k = len / l;
    cell.velX = static_cast<float>(x * k);
    cell.velY = static_cast<float>(y * k);
}

}  // namespace

void SpinnerGrid::Clear()
{
    (void)cells.release();
    across = 0;
    down = 0;
}

void SpinnerGrid::Resize(int32_t newAcross, int32_t newDown)
{
    if (newAcross == across && newDown == down) {
        return;
    }
    cells.reset();
    across = 0;
    down = 0;
    if (newAcross == 0 && newDown == 0) {
        return;
    }
    const int64_t count = int64_t{newAcross} * newDown;
    if (newAcross > 0 && newDown > 0) {
        if (count > kMaxCells) {
            return;
        }
        cells.reset(new (std::nothrow) Spinner[static_cast<size_t>(count)]);
        if (!cells) {
            return;
        }
    }
    across = newAcross;
    down = newDown;
    if (!cells) {
        return;
    }
    Spinner* cell = cells.get();
    for (int32_t row = 0; row < down; ++row) {
        for (int32_t col = 0; col < across; ++col) {
            cell->col = col;
            cell->row = row;
            ++cell;
        }
    }
}

void SpinnerGrid::Reset(float velX, float velY)
{
    const int64_t count = CellCount();
    const double len = SpinParams.Len;
    for (int64_t i = 0; i < count; ++i) {
        Spinner& cell = cells[i];
        const int32_t mode = SpinParams.ResetMode;
        if (mode == 1 || mode == 2) {
            float x = static_cast<float>((cell.col + 0.5) - static_cast<double>(across) * SpinParams.RotCenX);
            float y = static_cast<float>((cell.row + 0.5) - static_cast<double>(down) * SpinParams.RotCenY);
            if (mode == 2) {
                const double theta = DrawRandom() * double{kAngleStep};
                const double sn = static_cast<float>(std::sin(theta));
                const double cs = std::cos(theta);
                const float turnedX = static_cast<float>(x * cs - y * sn);
                const float turnedY = static_cast<float>(y * cs + x * sn);
                x = turnedX;
                y = turnedY;
            }
            cell.velX = x;
            cell.velY = y;
        } else {
            cell.velX = velX;
            cell.velY = velY;
        }
        ScaleVector(cell, len);
    }
}

void SpinnerGrid::ScaleTo(float len)
{
    const int64_t count = CellCount();
    for (int64_t i = 0; i < count; ++i) {
        ScaleVector(cells[i], len);
    }
}

void SpinnerGrid::Step()
{
    const int64_t count = CellCount();
    if (count <= 0) {
        return;
    }
    const double centreX = static_cast<double>(across) * SpinParams.RotCenX;
    const double centreY = static_cast<double>(down) * SpinParams.RotCenY;
    const double rotRad = SpinParams.RotRad;
    const double rotOff = SpinParams.RotOff;
    const double rotFac = SpinParams.RotFac;
    Spinner* cell = cells.get();
    for (int64_t i = 0; i < count; ++i, ++cell) {
        const double dx = (cell->col + 0.5) - centreX;
        const double dy = (cell->row + 0.5) - centreY;
        const double d = std::sqrt(dx * dx + dy * dy);
        const double theta = (d * rotRad + rotOff) * rotFac;
        // The sine is rounded to float, the cosine is not: stored vectors depend on it.
        const double sn = static_cast<float>(std::sin(theta));
        const double cs = std::cos(theta);
        const double x = cell->velX;
        const double y = cell->velY;
        cell->velX = static_cast<float>(x * cs - y * sn);
        cell->velY = static_cast<float>(y * cs + x * sn);
    }
}
