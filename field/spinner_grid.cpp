#include "field/spinner_grid.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "field/shared_random.h"
#include "field/rounded_trig.h"
#include "field/spin_params.h"

namespace {

// One step of a turn, as the single-precision constant the resets use.
constexpr float kAngleStep = static_cast<float>(2.0 * std::numbers::pi / kRandomSteps);
// Stored vectors depend on every bit of it.
static_assert(std::bit_cast<uint32_t>(kAngleStep) == 0x3945a766u);

struct Vec {
    float x;
    float y;
};

bool SameBits(Vec a, Vec b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

Vec Scaled(Vec v, double len)
{
    const double x = v.x;
    const double y = v.y;
    const double l = std::sqrt(x * x + y * y);
    if (l == 0.0) {
        return v;
    }
    const double k = len / l;
    return {static_cast<float>(x * k), static_cast<float>(y * k)};
}

// `count` scalings to the same length. A vector that one scaling leaves as it is stays so, and
// one that alternates between two values (a negative length reverses it every time) keeps
// alternating, so the loop ends as soon as either shows. Most vectors settle within a few
// scalings; one with a component far smaller than the other can creep by one unit in the last
// place per scaling for a very long time, and then every scaling is done.
Vec ScaledRepeatedly(Vec v, double len, int64_t count)
{
    Vec before = v;
    for (int64_t i = 0; i < count; ++i) {
        const Vec next = Scaled(v, len);
        if (SameBits(next, v)) {
            return v;
        }
        if (i > 0 && SameBits(next, before)) {
            return (count - i - 1) % 2 == 0 ? next : v;
        }
        before = v;
        v = next;
    }
    return v;
}

// What a reset depends on besides the cell and the generator.
struct ResetLaw {
    float velX;
    float velY;
    int32_t mode;
    float len;
    float rotCenX;
    float rotCenY;
};

ResetLaw CurrentResetLaw(float velX, float velY)
{
    return {velX, velY, SpinParams.ResetMode, SpinParams.Len, SpinParams.RotCenX,
            SpinParams.RotCenY};
}

bool IsUniform(const ResetLaw& law) { return law.mode != 1 && law.mode != 2; }

// One cell's vector after a reset, before any later scaling. Mode 2 takes one draw.
Vec ResetVector(const ResetLaw& law, int32_t across, int32_t down, int32_t col, int32_t row,
                SharedRandom& random)
{
    if (IsUniform(law)) {
        return Scaled({law.velX, law.velY}, law.len);
    }
    float x = static_cast<float>((col + 0.5) - static_cast<double>(across) * law.rotCenX);
    float y = static_cast<float>((row + 0.5) - static_cast<double>(down) * law.rotCenY);
    if (law.mode == 2) {
        const double theta = random.Next() * double{kAngleStep};
        // The sine is rounded to float, the cosine is not: stored vectors depend on it. Both
        // are our own, correctly rounded, so every platform stores the same vectors.
        const SinCos turn = RoundedSinCos(theta);
        const double sn = static_cast<float>(turn.sin);
        const double cs = turn.cos;
        const float turnedX = static_cast<float>(x * cs - y * sn);
        const float turnedY = static_cast<float>(y * cs + x * sn);
        x = turnedX;
        y = turnedY;
    }
    return Scaled({x, y}, law.len);
}

// Scalings to one length, recorded while deferred: `count` ScaleTo(len) in a row.
struct ScaleRun {
    float len;
    int64_t count;
};

// Cells written directly from `firstCell` on (up to the next mark) were written when `runsDone`
// runs had been recorded: only the runs after those apply to them.
struct WriteMark {
    int64_t firstCell;
    size_t runsDone;
};

}  // namespace

// Everything recorded since the cells were last brought up to date.
struct SpinnerGrid::DeferredWork {
    // Room reserved at the start: after a flush, recording fits without allocating.
    static constexpr size_t kReservedRuns = 64;
    // More runs than this are applied to the cells first, which bounds the memory kept.
    static constexpr size_t kMaxRuns = size_t{1} << 20;

    // Counts that passed the size check but whose storage is not allocated yet. Until something
    // depends on whether the allocation succeeds, a size may come and go without one: to
    // allocate storage and release it unseen changes nothing.
    bool storagePending = false;
    // A reset that replaces every cell's vector, with the law and generator of its moment.
    bool resetPending = false;
    ResetLaw reset{};
    SharedRandom resetRandom;
    // Scalings after the reset (or after the cells as stored), in order.
    std::vector<ScaleRun> runs;
    // Cells written directly since the reset: one range from marks[0].firstCell to
    // writtenEnd, split where runs were recorded between the writes.
    std::vector<WriteMark> marks;
    int64_t writtenEnd = 0;

    void ForgetVelocities()
    {
        resetPending = false;
        runs.clear();
        marks.clear();
        writtenEnd = 0;
    }
};

namespace {

// Appends unless memory runs out; the lists keep their capacity when cleared, so after a flush
// an append always fits.
template <class T>
bool TryAppend(std::vector<T>& list, const T& item) noexcept
{
    try {
        list.push_back(item);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

SpinnerGrid::SpinnerGrid() = default;
SpinnerGrid::~SpinnerGrid() = default;

void SpinnerGrid::Clear()
{
    assert(!cells && !m_deferred);
    across = 0;
    down = 0;
}

void SpinnerGrid::Resize(int32_t newAcross, int32_t newDown)
{
    if (newAcross == across && newDown == down) {
        return;
    }
    if (m_deferred) {
        // Whatever was recorded for the old storage goes with it.
        m_deferred->ForgetVelocities();
        m_deferred->storagePending = false;
    }
    cells.reset();
    m_turns.Release();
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
        if (m_deferred) {
            across = newAcross;
            down = newDown;
            m_deferred->storagePending = true;
            return;
        }
        cells.reset(new (std::nothrow) Spinner[static_cast<size_t>(count)]);
        if (!cells) {
            return;
        }
        m_turns.Allocate(count, newDown);
    }
    across = newAcross;
    down = newDown;
}

void SpinnerGrid::AllocatePending()
{
    DeferredWork& work = *m_deferred;
    if (!work.storagePending) {
        return;
    }
    work.storagePending = false;
    cells.reset(new (std::nothrow) Spinner[static_cast<size_t>(int64_t{across} * down)]);
    if (!cells) {
        // As when Resize finds no storage: nothing recorded for this size ever happened.
        across = 0;
        down = 0;
        work.ForgetVelocities();
        return;
    }
    m_turns.Allocate(int64_t{across} * down, down);
}

int64_t SpinnerGrid::PlannedCellCount() const
{
    return m_deferred && m_deferred->storagePending ? int64_t{across} * down : CellCount();
}

void SpinnerGrid::Reset(float velX, float velY)
{
    const ResetLaw law = CurrentResetLaw(velX, velY);
    if (m_deferred && law.mode == 2) {
        // The number of draws depends on whether the storage can be had.
        AllocatePending();
    }
    const int64_t count = PlannedCellCount();
    if (count <= 0) {
        return;
    }
    if (m_deferred) {
        DeferredWork& work = *m_deferred;
        work.ForgetVelocities();
        work.resetPending = true;
        work.reset = law;
        work.resetRandom = g_random;
        if (law.mode == 2) {
            g_random.Jump(static_cast<uint64_t>(count));
        }
        return;
    }
    Spinner* cell = cells.get();
    for (int32_t row = 0; row < down; ++row) {
        for (int32_t col = 0; col < across; ++col, ++cell) {
            const Vec v = ResetVector(law, across, down, col, row, g_random);
            cell->velX = v.x;
            cell->velY = v.y;
        }
    }
}

void SpinnerGrid::ScaleTo(float len)
{
    const int64_t count = PlannedCellCount();
    if (count <= 0) {
        return;
    }
    if (m_deferred) {
        std::vector<ScaleRun>& runs = m_deferred->runs;
        const std::vector<WriteMark>& marks = m_deferred->marks;
        // A run may grow only while no cell was written after its start.
        if (!runs.empty() &&
            std::bit_cast<uint32_t>(runs.back().len) == std::bit_cast<uint32_t>(len) &&
            (marks.empty() || marks.back().runsDone < runs.size())) {
            ++runs.back().count;
            return;
        }
        if (runs.size() >= DeferredWork::kMaxRuns || !TryAppend(runs, ScaleRun{len, 1})) {
            Flush();
            if (CellCount() > 0) {
                runs.push_back({len, 1});
            }
        }
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        Spinner& cell = cells[i];
        const Vec v = Scaled({cell.velX, cell.velY}, len);
        cell.velX = v.x;
        cell.velY = v.y;
    }
}

void SpinnerGrid::SetDeferral(Deferral deferral)
{
    if (deferral == Deferral::Off) {
        Flush();
        m_deferred.reset();
        return;
    }
    if (m_deferred) {
        return;
    }
    try {
        auto work = std::make_unique<DeferredWork>();
        work->runs.reserve(DeferredWork::kReservedRuns);
        work->marks.reserve(DeferredWork::kReservedRuns);
        m_deferred = std::move(work);
    } catch (const std::bad_alloc&) {
        // Without its bookkeeping the grid simply works at once.
    }
}

void SpinnerGrid::PrepareCellWrite(int64_t index)
{
    if (!m_deferred) {
        return;
    }
    AllocatePending();
    if (index < 0 || index >= CellCount()) {
        return;
    }
    DeferredWork& work = *m_deferred;
    if (!work.marks.empty() && index != work.writtenEnd) {
        Flush();
    }
    if (work.marks.empty() || work.marks.back().runsDone != work.runs.size()) {
        if (!TryAppend(work.marks, WriteMark{index, work.runs.size()})) {
            Flush();
            work.marks.push_back({index, 0});
        }
    }
    work.writtenEnd = index + 1;
}

void SpinnerGrid::Flush() noexcept
{
    if (!m_deferred) {
        return;
    }
    AllocatePending();
    DeferredWork& work = *m_deferred;
    if (work.resetPending || !work.runs.empty()) {
        ApplyDeferred(work);
    }
    work.ForgetVelocities();
}

// One pass in cell order, a block of cells at a time. A cell starts from the pending reset's
// vector, or from what it holds when it was written directly or nothing was reset, and then
// takes the runs that apply to it. Neighbours with equal starts share the work, so a uniform
// reset costs one vector; the distinct starts of a block take each run together, which keeps
// the arithmetic of many cells in flight.
void SpinnerGrid::ApplyDeferred(DeferredWork& work)
{
    constexpr int64_t kBlock = 256;
    const int64_t count = CellCount();
    if (count <= 0) {
        return;
    }
    const std::vector<ScaleRun>& runs = work.runs;
    const std::vector<WriteMark>& marks = work.marks;
    const int64_t writtenBegin = marks.empty() ? count : marks.front().firstCell;
    const int64_t writtenEnd = marks.empty() ? count : work.writtenEnd;
    const bool drawsPerCell = work.resetPending && work.reset.mode == 2;
    const bool uniform = work.resetPending && IsUniform(work.reset);
    SharedRandom random = work.resetRandom;
    const Vec uniformStart = uniform ? ResetVector(work.reset, across, down, 0, 0, random)
                                     : Vec{};

    // The last distinct start and its result, carried from block to block.
    bool haveLast = false;
    Vec lastStart{};
    size_t lastFrom = 0;
    Vec lastResult{};
    size_t mark = 0;

    std::array<Vec, kBlock> distinct;          // a block's distinct starts, then their results
    std::array<size_t, kBlock> distinctFrom;   // the first run that applies to each
    std::array<int32_t, kBlock> source;        // per cell: its entry, or -1 for lastResult
    CellPlace place{0, 0};  // of cell i below
    for (int64_t begin = 0; begin < count; begin += kBlock) {
        const int64_t end = std::min(count, begin + kBlock);
        size_t distinctCount = 0;
        int32_t lastSource = -1;
        for (int64_t i = begin; i < end; ++i) {
            const Spinner& cell = cells[i];
            Vec start{cell.velX, cell.velY};
            size_t from = 0;
            if (i >= writtenBegin && i < writtenEnd) {
                while (mark + 1 < marks.size() && marks[mark + 1].firstCell <= i) {
                    ++mark;
                }
                from = marks[mark].runsDone;
                if (drawsPerCell) {
                    (void)random.Next();  // the reset drew for this cell all the same
                }
            } else if (uniform) {
                start = uniformStart;
            } else if (work.resetPending) {
                start = ResetVector(work.reset, across, down, place.col, place.row, random);
            }
            if (!haveLast || from != lastFrom || !SameBits(start, lastStart)) {
                haveLast = true;
                lastStart = start;
                lastFrom = from;
                lastSource = static_cast<int32_t>(distinctCount);
                distinct[distinctCount] = start;
                distinctFrom[distinctCount] = from;
                ++distinctCount;
            }
            source[static_cast<size_t>(i - begin)] = lastSource;
            if (++place.col == across) {
                place.col = 0;
                ++place.row;
            }
        }
        for (size_t r = 0; distinctCount > 0 && r < runs.size(); ++r) {
            const ScaleRun run = runs[r];
            for (size_t d = 0; d < distinctCount; ++d) {
                if (distinctFrom[d] > r) {
                    continue;
                }
                distinct[d] = run.count == 1 ? Scaled(distinct[d], run.len)
                                             : ScaledRepeatedly(distinct[d], run.len, run.count);
            }
        }
        for (int64_t i = begin; i < end; ++i) {
            const int32_t s = source[static_cast<size_t>(i - begin)];
            const Vec v = s < 0 ? lastResult : distinct[static_cast<size_t>(s)];
            cells[i].velX = v.x;
            cells[i].velY = v.y;
        }
        if (lastSource >= 0) {
            lastResult = distinct[static_cast<size_t>(lastSource)];
        }
    }
}

void SpinnerGrid::Step() noexcept
{
    Step(LawWith(SpinParams.RotFac));
}

void SpinnerGrid::Step(const TurnLaw& law) noexcept
{
    Flush();
    m_turns.Turn(cells.get(), CellCount(), law);
}

TurnLaw SpinnerGrid::LawWith(float rotFac) const
{
    return {across, down, SpinParams.RotCenX, SpinParams.RotCenY, SpinParams.RotRad,
            SpinParams.RotOff, rotFac};
}
