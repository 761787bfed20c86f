// The frame step against the speed law computed cell by cell, over the same cells in the same
// run: the steady frame (the law unchanged, each cell's turn reused), the frame that changes the
// law (every turn computed and kept, centred and off-centre), and the law computed afresh for
// every cell.
// Compare ns_per_cell, per wall-clock time: big fields are turned on the program's threads.
// Run with --benchmark_repetitions=5 for medians.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "field/rounded_trig.h"
#include "field/spin_params.h"
#include "field/spinner_grid.h"
#include "tools/side_worker.h"

namespace {

void SetUpField(SpinnerGrid& grid, int side)
{
    SpinParams = SpinParamBlock{};
    SpinParams.RotRad = 0.001f;
    SpinParams.RotOff = -0.1f;
    SpinParams.RotFac = 1.0f;
    grid.Resize(side, side);
    grid.Reset(0.5f, 0.1f);
    grid.Step();  // the first frame computes the turns
}

void CountCells(benchmark::State& state, const SpinnerGrid& grid)
{
    state.counters["ns_per_cell"] = benchmark::Counter(
        static_cast<double>(grid.CellCount()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Frames under one law.
void BM_StepSteady(benchmark::State& state)
{
    SpinnerGrid grid;
    SetUpField(grid, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        grid.Step();
        benchmark::DoNotOptimize(grid.cells[0].velX);
        benchmark::ClobberMemory();
    }
    CountCells(state, grid);
    SpinParams = SpinParamBlock{};
}

// The same frames on the calling thread alone, the baseline of the two threads' pieces.
void BM_StepSteadyOneThread(benchmark::State& state)
{
    SetTurnSplit(INT64_MAX);
    BM_StepSteady(state);
    SetTurnSplit(-1);
}

// The same frames with the turn held to SSE2, for the width's share of the steady frame.
void BM_StepSteadySse2(benchmark::State& state)
{
    SetTurnInstructions(TurnInstructions::Sse2);
    BM_StepSteady(state);
    SetTurnInstructions(TurnInstructions::Widest);
}

// Frames whose law changes every time, as under a playback speed that keeps changing, with the
// centre in the middle (as after every resize) and off it, with no two cells at the same
// distance from it (as after a random recentre).
void StepNewLaw(benchmark::State& state, float centreX, float centreY)
{
    SpinnerGrid grid;
    SetUpField(grid, static_cast<int>(state.range(0)));
    SpinParams.RotCenX = centreX;
    SpinParams.RotCenY = centreY;
    const float factors[2] = {1.0f, 0.999f};
    int k = 0;
    for (auto _ : state) {
        SpinParams.RotFac = factors[k ^= 1];
        grid.Step();
        benchmark::DoNotOptimize(grid.cells[0].velX);
        benchmark::ClobberMemory();
    }
    CountCells(state, grid);
    SpinParams = SpinParamBlock{};
}

void BM_StepNewLaw(benchmark::State& state) { StepNewLaw(state, 0.5f, 0.5f); }
void BM_StepNewLawOffCentre(benchmark::State& state) { StepNewLaw(state, 0.3217f, 0.6841f); }

// The baseline: the speed law computed afresh for every cell of the same grid.
void BM_LawPerCell(benchmark::State& state)
{
    SpinnerGrid grid;
    SetUpField(grid, static_cast<int>(state.range(0)));
    const double centreX = static_cast<double>(grid.across) * SpinParams.RotCenX;
    const double centreY = static_cast<double>(grid.down) * SpinParams.RotCenY;
    const double rotRad = SpinParams.RotRad;
    const double rotOff = SpinParams.RotOff;
    const double rotFac = SpinParams.RotFac;
    for (auto _ : state) {
        Spinner* cell = grid.cells.get();
        for (int32_t row = 0; row < grid.down; ++row) {
            for (int32_t col = 0; col < grid.across; ++col, ++cell) {
                const double dx = (col + 0.5) - centreX;
                const double dy = (row + 0.5) - centreY;
                const double theta = (std::sqrt(dx * dx + dy * dy) * rotRad + rotOff) * rotFac;
                const double sn = static_cast<float>(RoundedSin(theta));
                const double cs = RoundedCos(theta);
                const double x = cell->velX;
                const double y = cell->velY;
                cell->velX = static_cast<float>(x * cs - y * sn);
                cell->velY = static_cast<float>(y * cs + x * sn);
            }
        }
        benchmark::DoNotOptimize(grid.cells[0].velX);
        benchmark::ClobberMemory();
    }
    CountCells(state, grid);
    SpinParams = SpinParamBlock{};
}

}  // namespace

BENCHMARK(BM_StepSteady)
    ->Arg(11)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4096)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_StepSteadyOneThread)
    ->Arg(1000)
    ->Arg(4096)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_StepSteadySse2)
    ->Arg(11)
    ->Arg(200)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_StepNewLaw)
    ->Arg(11)
    ->Arg(200)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_StepNewLawOffCentre)
    ->Arg(11)
    ->Arg(200)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_LawPerCell)
    ->Arg(11)
    ->Arg(200)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The machine's pace: a chain of dependent one-cycle adds, so that the figures of different
// machines, or of one virtual machine on different days, can be set side by side.
void BM_DependentAdds(benchmark::State& state)
{
    constexpr int kAdds = 1000000;
    uint64_t sum = 0;
    const uint64_t one = 1;
    for (auto _ : state) {
        for (int i = 0; i < kAdds; ++i) {
#if defined(__x86_64__) && defined(__GNUC__)
            asm volatile("add %1, %0" : "+r"(sum) : "r"(one));
#else
            sum += one;
            benchmark::DoNotOptimize(sum);
#endif
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["adds_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kAdds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DependentAdds)->UseRealTime();

// The memory's pace, the floor under the big fields' steps and drawings: a copy and a triad
// (a[i] = b[i] and a[i] = b[i] + s * c[i]) over buffers as large as the vectors of the largest
// grid, 4096 x 4096 cells of 8 bytes, on one thread and on as many as the program's frames
// take (argument 0: SharedThreads), each taking an equal part of every buffer.
constexpr size_t kFloorFloats = size_t{4096} * 4096 * 2;

enum class Stream { Copy, Triad };

void StreamPart(Stream kind, float* a, const float* b, const float* c, size_t begin, size_t end)
{
    const float s = 3.0f;
    if (kind == Stream::Copy) {
        for (size_t i = begin; i < end; ++i) {
            a[i] = b[i];
        }
    } else {
        for (size_t i = begin; i < end; ++i) {
            a[i] = b[i] + s * c[i];
        }
    }
}

void MemoryFloor(benchmark::State& state, Stream kind)
{
    const int threads = state.range(0) == 0 ? SharedThreads() : static_cast<int>(state.range(0));
    std::vector<float> a(kFloorFloats, 0.0f);
    std::vector<float> b(kFloorFloats, 1.0f);
    std::vector<float> c(kind == Stream::Triad ? kFloorFloats : 0, 2.0f);
    const auto partStart = [threads](int part) { return kFloorFloats * part / threads; };
    std::vector<std::thread> helpers;
    helpers.reserve(threads);
    for (auto _ : state) {
        for (int part = 1; part < threads; ++part) {
            helpers.emplace_back(StreamPart, kind, a.data(), b.data(), c.data(),
                                 partStart(part), partStart(part + 1));
        }
        StreamPart(kind, a.data(), b.data(), c.data(), 0, partStart(1));
        for (std::thread& helper : helpers) {
            helper.join();
        }
        helpers.clear();
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    const double bytes = static_cast<double>(kFloorFloats * sizeof(float)) *
                         (kind == Stream::Copy ? 2.0 : 3.0);
    state.counters["bytes_per_s"] = benchmark::Counter(
        bytes * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MemoryCopy(benchmark::State& state) { MemoryFloor(state, Stream::Copy); }
void BM_MemoryTriad(benchmark::State& state) { MemoryFloor(state, Stream::Triad); }

BENCHMARK(BM_MemoryCopy)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryTriad)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
