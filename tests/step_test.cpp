// The frame step against the speed law computed cell by cell from scratch, bit for bit, and the
// memory it takes: none in a frame, and a step that still works when the grid gets its cells but
// not the per-cell turns.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "field/rounded_trig.h"
#include "field/shared_random.h"
#include "field/spin_params.h"
#include "field/spinner_grid.h"
#include "test_support.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The speed law for one cell, from its col and row, as a frame has always computed it.
void TurnByLaw(Spinner& cell, int32_t col, int32_t row, int32_t across, int32_t down,
               const SpinParamBlock& p)
{
    const double centreX = static_cast<double>(across) * p.RotCenX;
    const double centreY = static_cast<double>(down) * p.RotCenY;
    const double dx = (col + 0.5) - centreX;
    const double dy = (row + 0.5) - centreY;
    const double d = std::sqrt(dx * dx + dy * dy);
    const double theta = (d * double{p.RotRad} + double{p.RotOff}) * double{p.RotFac};
    const double sn = static_cast<float>(RoundedSin(theta));
    const double cs = RoundedCos(theta);
    const double x = cell.velX;
    const double y = cell.velY;
    cell.velX = static_cast<float>(x * cs - y * sn);
    cell.velY = static_cast<float>(y * cs + x * sn);
}

void StepByLaw(SpinnerGrid& grid)
{
    for (int64_t i = 0; i < grid.CellCount(); ++i) {
        const CellPlace place = grid.PlaceOf(i);
        TurnByLaw(grid.cells[i], place.col, place.row, grid.across, grid.down, SpinParams);
    }
}

// Equal bits, or both NaN. A product of two NaNs passes on one of them, and which one depends on
// the order in which the compiler puts the operands, so the sign and payload of a NaN are not
// the source's to fix; every other value is.
bool Same(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

// The first cell that differs, or -1.
int64_t FirstDifference(const SpinnerGrid& a, const SpinnerGrid& b)
{
    if (a.across != b.across || a.down != b.down || a.CellCount() != b.CellCount()) {
        return 0;
    }
    for (int64_t i = 0; i < a.CellCount(); ++i) {
        const Spinner& p = a.cells[i];
        const Spinner& q = b.cells[i];
        if (!Same(p.velX, q.velX) || !Same(p.velY, q.velY)) {
            return i;
        }
    }
    return -1;
}

// The values a law takes: the usual ones, zeros of both signs, extremes, and the infinities
// and NaN that an effective factor or a direct write can bring.
float Pick(std::mt19937& gen, std::initializer_list<float> values)
{
    return values.begin()[gen() % values.size()];
}

// The exactness tests run once for each set of instructions the turn can take (a set this
// processor lacks falls back to a narrower one, which is then tested twice), and once with
// every grid's rows shared with the helper threads.
struct StepPath {
    const char* name;
    TurnInstructions instructions;
    int64_t splitFrom;  // cells; negative for the program's own threshold
};

class StepPaths : public ::testing::TestWithParam<StepPath> {
protected:
    void SetUp() override
    {
        SetTurnInstructions(GetParam().instructions);
        SetTurnSplit(GetParam().splitFrom);
    }
    void TearDown() override
    {
        SetTurnInstructions(TurnInstructions::Widest);
        SetTurnSplit(-1);
    }
};

INSTANTIATE_TEST_SUITE_P(Instructions, StepPaths,
                         ::testing::Values(StepPath{"Widest", TurnInstructions::Widest, -1},
                                           StepPath{"Sse2", TurnInstructions::Sse2, -1},
                                           StepPath{"Scalar", TurnInstructions::Scalar, -1},
                                           StepPath{"TwoThreads", TurnInstructions::Widest, 0}),
                         [](const ::testing::TestParamInfo<StepPath>& info) {
                             return std::string(info.param.name);
                         });

// Two grids given the same operations, the one stepping itself (with deferral now and then, as
// a preset load has it), the other turned by the law cell by cell, compared after every frame.
// Most frames keep the law, so that the steady step carries most of them; between frames the
// law, the playback speed, the direction, the centre, the size and the vectors change.
TEST_P(StepPaths, EqualsTheLawCellByCellOverRandomLawsAndChanges)
{
    std::mt19937 gen(20261216);
    auto chance = [&gen](unsigned n) { return gen() % n == 0; };
    SpinParams = SpinParamBlock{};
    SpinParams.RotRad = 0.001f;
    SpinParams.RotOff = -0.1f;
    SpinParams.RotFac = 1.0f;
    g_random.Restart();
    SpinnerGrid stepped;
    SpinnerGrid byLaw;
    // Mostly 100 x 100, with short visits to other sizes.
    const int32_t sides[][2] = {{100, 100}, {37, 61}, {1, 1}, {0, 5}, {-3, 4}};
    float panelFactor = SpinParams.RotFac;
    int64_t cellSteps = 0;
    for (int frame = 0; frame < 1300; ++frame) {
        // What happens to the grid is done to both; the shared generator gives both the same
        // draws.
        const SharedRandom drawsBefore = g_random;
        const bool deferred = chance(4);
        const bool resize = frame == 0 || chance(stepped.across == 100 ? 80 : 6);
        const auto side = frame == 0 ? sides[0] : sides[gen() % 5];
        const bool reset = resize || chance(50);
        const int32_t mode = static_cast<int32_t>(gen() % 3);
        const float len = Pick(gen, {0.7f, 0.25f, -0.5f, 3.0f});
        const int scalings = chance(30) ? static_cast<int>(gen() % 3) + 1 : 0;
        const float scaleLen = Pick(gen, {0.7f, -0.7f, 1e-3f});
        const bool write = chance(20);
        const int64_t writeAt = gen() % 9000;
        const float writeX = Pick(gen, {0.5f, -1e30f, 0.0f, kInf, 1e-40f});
        SharedRandom drawsAfter;
        for (SpinnerGrid* grid : {&stepped, &byLaw}) {
            g_random = drawsBefore;
            SpinParams.ResetMode = mode;
            SpinParams.Len = len;
            if (grid == &stepped && deferred) {
                grid->SetDeferral(Deferral::On);
            }
            if (resize) {
                grid->Resize(side[0], side[1]);
            }
            if (reset) {
                grid->Reset(0.5f, 0.1f);
            }
            for (int s = 0; s < scalings; ++s) {
                grid->ScaleTo(scaleLen);
            }
            if (write && writeAt < grid->CellCount()) {
                // A direct write sets the whole vector, as the preset reader does.
                grid->PrepareCellWrite(writeAt);
                grid->cells[writeAt] = {writeX, 0.25f};
            }
            drawsAfter = g_random;
        }

        // The law of the frame: the panel's boxes, then the playback speed and reversals.
        if (chance(12)) {
            SpinParams.RotRad = Pick(gen, {0.001f, 0.05f, 1.0f, -0.3f, 0.0f, -0.0f, 1e-7f, 3e38f,
                                           kInf});
        }
        if (chance(12)) {
            SpinParams.RotOff = Pick(gen, {-0.1f, 0.0f, -0.0f, 2.5f, 1e6f, -3e38f, kNaN});
        }
        if (chance(15)) {
            panelFactor = Pick(gen, {1.0f, 0.25f, -2.0f, 0.0f, 1e-3f, 3e38f});
        }
        if (chance(10)) {
            panelFactor = -panelFactor;
        }
        if (chance(10)) {
            SpinParams.RotCenX = Pick(gen, {0.5f, 0.0f, 1.0f, 0.3f, -2.0f, 0.123456f});
            SpinParams.RotCenY = Pick(gen, {0.5f, 0.0f, 1.0f, 0.7f, 5.0f, 0.654321f});
        }
        const double speed = Pick(gen, {1.0f, 1.0f, 1.0f, 1.0f, 2.0f, 0.5f, 0.0f, -1.0f, 4.0f});
        const float effective = static_cast<float>(double{panelFactor} * speed);

        SpinParams.RotFac = effective;
        stepped.Step();
        StepByLaw(byLaw);
        stepped.SetDeferral(Deferral::Off);
        SpinParams.RotFac = panelFactor;
        ASSERT_EQ(g_random, drawsAfter) << "frame " << frame;
        cellSteps += stepped.CellCount();
        const int64_t at = FirstDifference(stepped, byLaw);
        ASSERT_EQ(at, -1) << "frame " << frame << ": cell " << at << " of " << stepped.across
                          << " x " << stepped.down;
    }
    EXPECT_GE(cellSteps, 10'000'000);
    SpinParams = SpinParamBlock{};
}

// Vectors for which x cs - y sn (or y cs + x sn) nearly cancels, where one fused multiply-add
// in place of a product and a sum shows in the float: a step at angle 0.3 (every cell turned by
// the offset alone) must give the separately rounded results, both in the frame that computes
// the turn and in the frames that reuse it, in every lane of the wide instructions and in the
// cells left over after them.
TEST_P(StepPaths, ProductsAndSumsAreRoundedSeparately)
{
    const struct {
        const char* name;
        float x, y;
        float expectX, expectY;
    } rows[] = {
        {"x cancels", 0x1.65bbp-6f, 0x1.211c8p-4f, 0x1.307p-42f, 0x1.2ea0b4p-4f},
        {"y cancels", 0x1.211c8p-4f, -0x1.65bbp-6f, 0x1.2ea0b4p-4f, -0x1.307p-42f},
    };
    SpinParams = SpinParamBlock{};
    SpinParams.RotOff = 1.0f;
    SpinParams.RotFac = 0.3f;
    for (const int32_t across : {1, 7, 67}) {
        SpinnerGrid grid;
        grid.Resize(across, 2);
        for (int frame = 0; frame < 4; ++frame) {
            for (int64_t i = 0; i < grid.CellCount(); ++i) {
                // Both rows in every lane: the cells take them in turn.
                const auto& row = rows[(frame + i) % 2];
                grid.cells[i].velX = row.x;
                grid.cells[i].velY = row.y;
            }
            grid.Step();
            for (int64_t i = 0; i < grid.CellCount(); ++i) {
                const auto& row = rows[(frame + i) % 2];
                EXPECT_EQ(grid.cells[i].velX, row.expectX)
                    << row.name << ", " << across << " across, cell " << i << ", frame " << frame;
                EXPECT_EQ(grid.cells[i].velY, row.expectY)
                    << row.name << ", " << across << " across, cell " << i << ", frame " << frame;
            }
        }
    }
    SpinParams = SpinParamBlock{};
}

// A law that differs from the last one only in the sign of a zero is another law: the vector
// (-0, 1) keeps its -0 at angle +0 and turns it to +0 at angle -0.
TEST(Step, ZerosOfEitherSignAreDifferentLaws)
{
    const struct {
        const char* name;
        float rotRad, rotOff;
        float rotFac[2];
    } rows[] = {
        {"factor", 0.0f, 1.0f, {0.0f, -0.0f}},
        {"factor back", 0.0f, 1.0f, {-0.0f, 0.0f}},
        {"offset", -1.0f, 0.0f, {1.0f, 1.0f}},
    };
    for (const auto& row : rows) {
        SpinnerGrid grid;
        grid.Resize(1, 1);
        uint32_t results[2];
        for (int frame = 0; frame < 2; ++frame) {
            SpinParams = SpinParamBlock{};
            SpinParams.RotRad = row.rotRad;
            // The offset row flips the offset's zero instead of the factor's.
            SpinParams.RotOff = row.rotOff == 0.0f && frame == 1 ? -0.0f : row.rotOff;
            SpinParams.RotFac = row.rotFac[frame];
            grid.cells[0].velX = -0.0f;
            grid.cells[0].velY = 1.0f;
            Spinner expected = grid.cells[0];
            TurnByLaw(expected, 0, 0, 1, 1, SpinParams);
            grid.Step();
            results[frame] = std::bit_cast<uint32_t>(grid.cells[0].velX);
            EXPECT_EQ(results[frame], std::bit_cast<uint32_t>(expected.velX))
                << row.name << ", frame " << frame;
        }
        EXPECT_NE(results[0], results[1]) << row.name;
    }
    SpinParams = SpinParamBlock{};
}

// Frames allocate nothing, whether the law holds or changes; a resize is where memory is taken.
TEST(Step, FramesAllocateNothing)
{
    SpinParams = SpinParamBlock{};
    SpinParams.RotRad = 0.01f;
    SpinParams.RotFac = 1.0f;
    for (const Deferral deferral : {Deferral::Off, Deferral::On}) {
        SpinnerGrid grid;
        grid.SetDeferral(deferral);
        grid.Resize(50, 40);
        grid.Reset(0.5f, 0.1f);
        grid.Step();  // brings deferred work and storage into being
        const long before = AllocationCount();
        for (int frame = 0; frame < 20; ++frame) {
            SpinParams.RotFac = frame % 5 == 0 ? -SpinParams.RotFac : SpinParams.RotFac;
            SpinParams.RotCenX = frame % 7 == 0 ? 0.25f : 0.5f;
            grid.Step();
        }
        EXPECT_EQ(AllocationCount() - before, 0);
    }
    SpinParams = SpinParamBlock{};
}

// When the grid gets its cells but not the per-cell turns, or not even its cells, frames still
// follow the law exactly and take no memory. (The cosines take as many bytes as the cells, so
// refusing that size refuses the cells first.)
TEST(Step, WithoutMemoryForTheTurnsFollowsTheLawCellByCell)
{
    constexpr int32_t kAcross = 97;
    constexpr int32_t kDown = 53;
    constexpr std::size_t kCells = std::size_t{kAcross} * kDown;
    const struct {
        const char* name;
        std::size_t refused;
        bool hasCells;
    } rows[] = {
        {"sines", kCells * sizeof(float), true},
        {"cells", kCells * sizeof(Spinner), false},
    };
    for (const auto& row : rows) {
        for (const Deferral deferral : {Deferral::Off, Deferral::On}) {
            SpinParams = SpinParamBlock{};
            SpinParams.RotRad = 0.02f;
            SpinParams.RotOff = 0.5f;
            SpinParams.RotFac = 1.0f;
            SpinnerGrid stepped;
            SpinnerGrid byLaw;
            byLaw.Resize(kAcross, kDown);
            stepped.SetDeferral(deferral);
            const long refusedBefore = RefusedAllocationCount();
            RefuseAllocationsOf(row.refused);
            stepped.Resize(kAcross, kDown);
            stepped.Reset(0.5f, 0.1f);
            stepped.Flush();
            RefuseAllocationsOf(0);
            ASSERT_EQ(RefusedAllocationCount() - refusedBefore, 1) << row.name;
            ASSERT_EQ(stepped.CellCount() > 0, row.hasCells) << row.name;
            if (!row.hasCells) {
                stepped.Step();  // nothing to turn, nothing to crash on
                continue;
            }
            byLaw.Reset(0.5f, 0.1f);
            const long before = AllocationCount();
            for (int frame = 0; frame < 6; ++frame) {
                SpinParams.RotFac = frame < 3 ? 1.0f : -0.5f;
                stepped.Step();
                StepByLaw(byLaw);
                ASSERT_EQ(FirstDifference(stepped, byLaw), -1) << row.name << ", frame " << frame;
            }
            EXPECT_EQ(AllocationCount() - before, 0) << row.name;
        }
    }
    SpinParams = SpinParamBlock{};
}

}  // namespace
