#pragma once

#include <cstdint>
#include <memory>

#include "field/turn_table.h"

// One cell of the field: the spinner's vector in cell units (y up). Its column and row are its
// place in the grid's cell order (SpinnerGrid::PlaceOf): a frame reads and writes only vectors.
struct Spinner {
    float velX;
    float velY;
};

// A cell's column and row.
struct CellPlace {
    int32_t col;
    int32_t row;
};

// Whether the grid's bulk operations work at once or are recorded for a later Flush.
enum class Deferral { Off, On };

// The grid of spinners, stored in cell order: row 0 first, within a row column 0 first.
class SpinnerGrid {
public:
    // The largest number of cells a grid holds. Larger sizes are refused: the grid is left
    // empty (0 x 0, no storage), as it is when the storage cannot be allocated.
    static constexpr int64_t kMaxCells = int64_t{1} << 24;

    SpinnerGrid();
    ~SpinnerGrid();
    SpinnerGrid(const SpinnerGrid&) = delete;
    SpinnerGrid& operator=(const SpinnerGrid&) = delete;

    // Makes the grid 0 x 0. Only for a grid that has never held storage: there is nothing to
    // free.
    void Clear();

    // New counts and fresh storage. Equal counts keep the cells as they are. A zero or
    // negative count keeps the counts as given but no storage.
    void Resize(int32_t newAcross, int32_t newDown);

    // Sets every vector by SpinParams.ResetMode (the default vector for modes other than
    // 1 and 2) and scales it to SpinParams.Len.
    void Reset(float velX, float velY);

    // Scales every non-zero vector to `len` (a negative length reverses it).
    void ScaleTo(float len);

    // Turns every vector by its angle for one frame under the speed law.
    void Step() noexcept;
    // Step under the law LawWith gave, whatever SpinParams holds by then.
    void Step(const TurnLaw& law) noexcept;
    // The law Step turns by now, with `rotFac` for the factor: the grid's counts and
    // SpinParams' centre, radius and offset.
    TurnLaw LawWith(float rotFac) const;

    // The number of cells in storage: across x down when storage exists, otherwise 0.
    int64_t CellCount() const { return cells ? int64_t{across} * down : 0; }

    // The column and row of the cell at `index` (0 <= index < CellCount).
    CellPlace PlaceOf(int64_t index) const
    {
        return {static_cast<int32_t>(index % across), static_cast<int32_t>(index / across)};
    }

    // With deferral on, Resize, Reset and ScaleTo record what they would do, and Flush does
    // it: afterwards every cell, the counts and the shared generator are exactly as the
    // operations in their order would have left them. Work that a later reset or resize
    // overwrites is never done. Resize sets the counts and refuses sizes at once; it allocates
    // when something depends on whether that succeeds (a reset that draws, a direct write, a
    // flush), and a failure then leaves the grid 0 x 0 as it would have been. A reset in
    // mode 2 takes its draws from the shared generator at once. Until a flush, `cells` may be
    // null or stale: whoever reads the cells flushes first. Turning deferral off flushes.
    // When the bookkeeping cannot be allocated, deferral stays off and the grid works at once.
    void SetDeferral(Deferral deferral);
    void Flush() noexcept;

    // Announces, while deferral is on, that the cell at `index`, when the grid has such a
    // cell, is about to be written directly: what is recorded so far no longer applies to
    // it, what is recorded later does. Brings the storage into being first, so CellCount is
    // exact afterwards. Cells announced one after another in cell order are cheap; any other
    // order flushes.
    void PrepareCellWrite(int64_t index);

    std::unique_ptr<Spinner[]> cells;
    int32_t across = 0;
    int32_t down = 0;

private:
    struct DeferredWork;

    void AllocatePending();
    // CellCount, counting storage that deferral has not allocated yet.
    int64_t PlannedCellCount() const;
    void ApplyDeferred(DeferredWork& work);

    std::unique_ptr<DeferredWork> m_deferred;
    // Each cell's turn, kept while the law stays; sized with the storage.
    TurnTable m_turns;
};
