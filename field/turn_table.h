#pragma once

#include <cstdint>
#include <memory>

struct Spinner;

// What a cell's turn in one frame depends on besides the cell's col and row. rotFac is the
// factor in effect for the frame (the panel's factor times the playback speed).
struct TurnLaw {
    int32_t across;
    int32_t down;
    float rotCenX;
    float rotCenY;
    float rotRad;
    float rotOff;
    float rotFac;
};

// Every cell's turn under the speed law, as its sine (rounded to float) and its cosine, kept
// between frames: a frame under the law of the one before only rotates. The table is rebuilt
// in the frame that first sees a new law, new counts or new storage, row by row just before the
// row is rotated, so that frame costs less than turning every cell by the law directly: cells
// at mirrored places about the centre share their turn, and the angles are worked out two at a
// time; rows mirrored about the centre share their entries and are turned one after the other,
// so that a steady frame reads the pair's entries from memory once. Memory: 12 bytes per cell
// beside the cell's own 8, and 8 bytes per row. Without a table (no memory for it, or fewer
// entries than cells) every cell is turned by the law directly.
// The widest instructions the turn may use; every choice gives the same bits. Tests and
// benchmarks narrow it to compare the paths; the program leaves it at Widest, which takes the
// widest that the processor has.
enum class TurnInstructions { Widest, Sse2, Scalar };
void SetTurnInstructions(TurnInstructions which);

// From how many cells on a frame's rows are shared with the program's helper threads when the
// machine has a second core; a negative count restores the program's own threshold. Every choice
// gives the same bits.
void SetTurnSplit(int64_t cells);

class TurnTable {
public:
    // Makes room for `count` entries in `rows` rows in place of what the table held; without
    // the memory the table is left without entries. Allocates: never called from a frame.
    void Allocate(int64_t count, int32_t rows) noexcept;
    void Release() noexcept;

    // Turns `count` cells in layout order (`law.across` x `law.down` of them) for one frame.
    // Allocates nothing.
    void Turn(Spinner* cells, int64_t count, const TurnLaw& law) noexcept;

private:
    void TurnAndRebuild(Spinner* cells, const TurnLaw& law);
    // The order in which the rows are turned, and which rows share entries.
    void OrderRows(const TurnLaw& law);
    // Rebuilds the entries of the rows at [begin, end) of the order, each just before turning
    // it.
    void RebuildRows(Spinner* cells, const TurnLaw& law, int32_t begin, int32_t end);
    void TurnSteady(Spinner* cells, const TurnLaw& law) const;

    std::unique_ptr<float[]> m_sine;
    std::unique_ptr<double[]> m_cosine;
    // The rows in the order they are turned, and for each row the row whose entries it uses.
    std::unique_ptr<int32_t[]> m_order;
    std::unique_ptr<int32_t[]> m_entryRow;
    // How many rows at the start of the order are pairs of mirror rows.
    int32_t m_pairedRows = 0;
    int64_t m_capacity = 0;
    int32_t m_rowCapacity = 0;
    // What the entries were built for; m_builtFor is null while they hold nothing.
    const Spinner* m_builtFor = nullptr;
    TurnLaw m_law{};
};
