#pragma once

#include <cstdint>
#include <memory>

// One cell of the field: the spinner's vector in cell units (y up) and the cell's position.
struct Spinner {
    float velX;
    float velY;
    int32_t col;
    int32_t row;
};

// The grid of spinners, stored in cell order: row 0 first, within a row column 0 first.
class SpinnerGrid {
public:
    // The largest number of cells a grid holds. Larger sizes are refused: the grid is left
    // empty (0 x 0, no storage), as it is when the storage cannot be allocated.
    static constexpr int64_t kMaxCells = int64_t{1} << 24;

    // Forgets the storage without releasing it; for a grid that has never held any.
    void Clear();

    // New counts and fresh storage with every cell's col and row set. Equal counts keep the
    // cells as they are. A zero or negative count keeps the counts as given but no storage.
    void Resize(int32_t newAcross, int32_t newDown);

    // Sets every vector by SpinParams.ResetMode (the default vector for modes other than
    // 1 and 2) and scales it to SpinParams.Len.
    void Reset(float velX, float velY);

    // Scales every non-zero vector to `len` (a negative length reverses it).
    void ScaleTo(float len);

    // Turns every vector by its angle for one frame under the speed law.
    void Step();

    // The number of cells in storage: across x down when storage exists, otherwise 0.
    int64_t CellCount() const { return cells ? int64_t{across} * down : 0; }

    std::unique_ptr<Spinner[]> cells;
    int32_t across = 0;
    int32_t down = 0;
};
