// The frame step against a plain loop of the same arithmetic over the same cells.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "field/spin_params.h"
#include "field/spinner_grid.h"

namespace {

void SetUpField(SpinnerGrid& grid, int side)
{
    SpinParams = SpinParamBlock{};
    SpinParams.RotRad = 0.001f;
    SpinParams.RotOff = -0.1f;
    SpinParams.RotFac = 1.0f;
    grid.Resize(side, side);
    grid.Reset(0.5f, 0.1f);
}

void BM_Step(benchmark::State& state)
{
    SpinnerGrid grid;
    const int side = static_cast<int>(state.range(0));
    SetUpField(grid, side);
    for (auto _ : state) {
        grid.Step();
        benchmark::DoNotOptimize(grid.cells[0].velX);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_cell"] = benchmark::Counter(
        static_cast<double>(grid.CellCount()) * state.iterations(),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The baseline: the same arithmetic written as one flat loop over plain arrays.
void BM_PlainLoop(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const size_t count = static_cast<size_t>(side) * side;
    std::vector<float> vx(count, 0.68641f), vy(count, 0.13728f);
    std::vector<int> col(count), row(count);
    for (size_t k = 0; k < count; ++k) {
        col[k] = static_cast<int>(k % side);
        row[k] = static_cast<int>(k / side);
    }
    const double cx = side * 0.5, cy = side * 0.5;
    const double rotRad = 0.001f, rotOff = -0.1f, rotFac = 1.0f;
    for (auto _ : state) {
        for (size_t k = 0; k < count; ++k) {
            const double dx = (col[k] + 0.5) - cx;
            const double dy = (row[k] + 0.5) - cy;
            const double theta = (std::sqrt(dx * dx + dy * dy) * rotRad + rotOff) * rotFac;
            const double sn = static_cast<float>(std::sin(theta));
            const double cs = std::cos(theta);
            const double x = vx[k], y = vy[k];
            vx[k] = static_cast<float>(x * cs - y * sn);
            vy[k] = static_cast<float>(y * cs + x * sn);
        }
        benchmark::DoNotOptimize(vx.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_cell"] = benchmark::Counter(
        static_cast<double>(count) * state.iterations(),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Step)->Arg(11)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoop)->Arg(11)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
