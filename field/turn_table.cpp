#include "field/turn_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#define TORVELLE_TURN_AVX2 1
#include <immintrin.h>
#endif

#include "field/rounded_trig.h"
#include "field/spinner_grid.h"
#include "tools/side_worker.h"

// Every product and sum here is rounded on its own: a fused multiply-add changes stored
// vectors. The build turns contraction off and, on x86, compiles without FMA whatever -march
// a packager chose (CMakeLists.txt); this only catches a build that lost those flags.
#if defined(__FMA__) || defined(__FMA4__)
#error "the field's arithmetic must not be fused: compile it with the build's -mno-fma"
#endif

namespace {

// The law's numbers as the turn uses them.
struct LawTerms {
    double centreX;
    double centreY;
    double rotRad;
    double rotOff;
    double rotFac;
};

LawTerms TermsOf(const TurnLaw& law)
{
    return {static_cast<double>(law.across) * law.rotCenX,
            static_cast<double>(law.down) * law.rotCenY, law.rotRad, law.rotOff, law.rotFac};
}

struct CellTurn {
    float sine;
    double cosine;
};

inline double AngleAt(int32_t col, int32_t row, const LawTerms& t)
{
    const double dx = (col + 0.5) - t.centreX;
    const double dy = (row + 0.5) - t.centreY;
    const double d = std::sqrt(dx * dx + dy * dy);
    return (d * t.rotRad + t.rotOff) * t.rotFac;
}

inline CellTurn TurnOf(double theta)
{
    // The sine is rounded to float, the cosine is not: stored vectors depend on it. Both are
    // our own, correctly rounded, so every platform turns the cells alike.
    const SinCos turn = RoundedSinCos(theta);
    return {static_cast<float>(turn.sin), turn.cos};
}

inline CellTurn TurnAt(int32_t col, int32_t row, const LawTerms& t)
{
    return TurnOf(AngleAt(col, row, t));
}

// The angles of `count` cells of a row from column col0 on, as AngleAt gives them.
void RowAngles(int32_t col0, int32_t row, int count, const LawTerms& t, double* theta)
{
    int i = 0;
#if defined(__SSE2__)
    // Two cells at a time: the same sums, products and correctly rounded square roots lane by
    // lane, so the same bits.
    const double dy = (row + 0.5) - t.centreY;
    const __m128d dy2 = _mm_set1_pd(dy * dy);
    const __m128d centreX = _mm_set1_pd(t.centreX);
    const __m128d rotRad = _mm_set1_pd(t.rotRad);
    const __m128d rotOff = _mm_set1_pd(t.rotOff);
    const __m128d rotFac = _mm_set1_pd(t.rotFac);
    for (; i + 2 <= count; i += 2) {
        const __m128d x = _mm_set_pd(col0 + i + 1.5, col0 + i + 0.5);
        const __m128d dx = _mm_sub_pd(x, centreX);
        const __m128d d = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), dy2));
        _mm_storeu_pd(theta + i,
                      _mm_mul_pd(_mm_add_pd(_mm_mul_pd(d, rotRad), rotOff), rotFac));
    }
#endif
    for (; i < count; ++i) {
        theta[i] = AngleAt(col0 + i, row, t);
    }
}

inline void Rotate(Spinner& cell, double sn, double cs)
{
    const double x = cell.velX;
    const double y = cell.velY;
    cell.velX = static_cast<float>(x * cs - y * sn);
    cell.velY = static_cast<float>(y * cs + x * sn);
}

inline void RotateByLaw(Spinner& cell, int32_t col, int32_t row, const LawTerms& t)
{
    const CellTurn turn = TurnAt(col, row, t);
    Rotate(cell, turn.sine, turn.cosine);
}

// A cell's turn depends on its column only through dx * dx and on its row only through
// dy * dy, so cells placed symmetrically about a centre have the same turn. For a column (or
// row) i this finds an earlier one whose square is the same bits, when there is one: the turn
// computed for it is then the same bits too, whatever the numbers. With the centre on a cell
// boundary or a cell's middle, as after every resize, this halves the work along each axis.
class MirrorOf {
public:
    explicit MirrorOf(double centre) : m_centre(centre), m_twice(2.0 * centre - 1.0) {}

    int32_t Of(int32_t i) const
    {
        // i's mirror j solves (j + 0.5) - centre == -((i + 0.5) - centre).
        const double j = m_twice - i;
        if (!(j >= 0.0 && j < i)) {
            return -1;
        }
        const auto twin = static_cast<int32_t>(j);
        if (twin != j) {
            return -1;
        }
        const double a = (i + 0.5) - m_centre;
        const double b = (twin + 0.5) - m_centre;
        return std::bit_cast<uint64_t>(a * a) == std::bit_cast<uint64_t>(b * b) ? twin : -1;
    }

private:
    double m_centre;
    double m_twice;
};

bool SameLaw(const TurnLaw& a, const TurnLaw& b)
{
    // Bits, not values: a zero's sign reaches the vectors, and NaN equals nothing.
    static_assert(sizeof(TurnLaw) == 2 * sizeof(int32_t) + 5 * sizeof(float));
    return std::memcmp(&a, &b, sizeof(TurnLaw)) == 0;
}

TurnInstructions g_turnInstructions = TurnInstructions::Widest;

// The rotation of a row's cells by its entries comes in three widths. All give the products,
// sums and roundings of Rotate lane by lane, so the same bits. FMA stays off everywhere: a fused
// product and sum changes stored vectors.
struct RowRun {
    Spinner* cells;
    const float* sine;
    const double* cosine;
    int32_t across;
};

// From col on, the cells one at a time.
[[gnu::always_inline]] inline void TurnSingles(const RowRun& run, int32_t col)
{
    for (; col < run.across; ++col) {
        Rotate(run.cells[col], run.sine[col], run.cosine[col]);
    }
}

// From col on, two cells at a time in the two double lanes of SSE2 or of WebAssembly's
// vectors. Returns the first column it left.
[[gnu::always_inline]] inline int32_t TurnPairs(const RowRun& run, int32_t col)
{
#if defined(__SSE2__)
    static_assert(sizeof(Spinner) == 8 && offsetof(Spinner, velX) == 0 &&
                  offsetof(Spinner, velY) == 4);
    for (; col + 2 <= run.across; col += 2) {
        Spinner* cell = run.cells + col;
        const __m128 a = _mm_loadu_ps(&cell->velX);                    // x0 y0 x1 y1
        const __m128 v = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 2, 0));  // x0 x1 y0 y1
        const __m128d x = _mm_cvtps_pd(v);
        const __m128d y = _mm_cvtps_pd(_mm_movehl_ps(v, v));
        const __m128d sn = _mm_cvtps_pd(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(run.sine + col))));
        const __m128d cs = _mm_loadu_pd(run.cosine + col);
        const __m128d nx = _mm_sub_pd(_mm_mul_pd(x, cs), _mm_mul_pd(y, sn));
        const __m128d ny = _mm_add_pd(_mm_mul_pd(y, cs), _mm_mul_pd(x, sn));
        _mm_storeu_ps(&cell->velX, _mm_unpacklo_ps(_mm_cvtpd_ps(nx), _mm_cvtpd_ps(ny)));
    }
#elif defined(__wasm_simd128__)
    static_assert(sizeof(Spinner) == 8 && offsetof(Spinner, velX) == 0 &&
                  offsetof(Spinner, velY) == 4);
    for (; col + 2 <= run.across; col += 2) {
        Spinner* cell = run.cells + col;
        const v128_t a = wasm_v128_load(&cell->velX);           // x0 y0 x1 y1
        const v128_t v = wasm_i32x4_shuffle(a, a, 0, 2, 1, 3);  // x0 x1 y0 y1
        const v128_t x = wasm_f64x2_promote_low_f32x4(v);
        const v128_t y = wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(v, v, 2, 3, 2, 3));
        const v128_t sn = wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(run.sine + col));
        const v128_t cs = wasm_v128_load(run.cosine + col);
        const v128_t nx = wasm_f64x2_sub(wasm_f64x2_mul(x, cs), wasm_f64x2_mul(y, sn));
        const v128_t ny = wasm_f64x2_add(wasm_f64x2_mul(y, cs), wasm_f64x2_mul(x, sn));
        wasm_v128_store(&cell->velX, wasm_i32x4_shuffle(wasm_f32x4_demote_f64x2_zero(nx),
                                                        wasm_f32x4_demote_f64x2_zero(ny), 0, 4,
                                                        1, 5));
    }
#endif
    return col;
}

// A row from col on, in pairs where allowed, then the last cell of an odd row.
[[gnu::always_inline]] inline void TurnRowFrom(const RowRun& run, int32_t col, bool pairs)
{
    if (pairs) {
        col = TurnPairs(run, col);
    }
    TurnSingles(run, col);
}

// The rows a frame turns, in the order given, each by the entries of its table row.
struct RowOrder {
    const int32_t* rows;     // the grid's rows, in the order they are turned
    const int32_t* entries;  // for each grid row, the table row that holds its entries
    int32_t count;
};

inline RowRun RunOf(Spinner* cells, const float* sine, const double* cosine, int32_t row,
                    int32_t entryRow, int32_t across)
{
    const int64_t first = int64_t{row} * across;
    const int64_t entries = int64_t{entryRow} * across;
    return {cells + first, sine + entries, cosine + entries, across};
}

void TurnRowsNarrow(Spinner* cells, const float* sine, const double* cosine,
                    const RowOrder& order, const TurnLaw& law, bool pairs)
{
    for (int32_t k = 0; k < order.count; ++k) {
        const int32_t row = order.rows[k];
        TurnRowFrom(RunOf(cells, sine, cosine, row, order.entries[row], law.across), 0, pairs);
    }
}

#if defined(TORVELLE_TURN_AVX2)
bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

// Four cells at a time in AVX2's four double lanes.
// Eight cells at a time in AVX-512 turned a row a fifth faster on one core, but on a
// Xeon of this kind 512-bit multiplies slow the core's scalar work by a fifth to a half for
// several milliseconds after, which is the drawing of the same frame.
[[gnu::target("avx2,no-fma")]] void TurnRowsFourAtATime(Spinner* cells, const float* sine,
                                                        const double* cosine,
                                                        const RowOrder& order, const TurnLaw& law)
{
    // x0 y0 x1 y1 | x2 y2 x3 y3 to x0 x1 x2 x3 | y0 y1 y2 y3.
    const __m256i apart = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    for (int32_t k = 0; k < order.count; ++k) {
        const int32_t row = order.rows[k];
        const RowRun run = RunOf(cells, sine, cosine, row, order.entries[row], law.across);
        int32_t col = 0;
        for (; col + 4 <= run.across; col += 4) {
            Spinner* cell = run.cells + col;
            const __m256 v = _mm256_permutevar8x32_ps(_mm256_loadu_ps(&cell->velX), apart);
            const __m256d x = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
            const __m256d y = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
            const __m256d sn = _mm256_cvtps_pd(_mm_loadu_ps(run.sine + col));
            const __m256d cs = _mm256_loadu_pd(run.cosine + col);
            const __m256d nx = _mm256_sub_pd(_mm256_mul_pd(x, cs), _mm256_mul_pd(y, sn));
            const __m256d ny = _mm256_add_pd(_mm256_mul_pd(y, cs), _mm256_mul_pd(x, sn));
            const __m128 fx = _mm256_cvtpd_ps(nx);  // X0 X1 X2 X3
            const __m128 fy = _mm256_cvtpd_ps(ny);
            _mm256_storeu_ps(&cell->velX, _mm256_set_m128(_mm_unpackhi_ps(fx, fy),
                                                          _mm_unpacklo_ps(fx, fy)));
        }
        // The last cells, fewer than four.
        TurnRowFrom(run, col, true);
    }
}
#endif

// Turns the rows of `order` by their entries, with the widest instructions allowed and
// present.
void TurnRows(Spinner* cells, const float* sine, const double* cosine, const RowOrder& order,
              const TurnLaw& law)
{
#if defined(TORVELLE_TURN_AVX2)
    if (g_turnInstructions == TurnInstructions::Widest && HasAvx2()) {
        TurnRowsFourAtATime(cells, sine, cosine, order, law);
        return;
    }
#endif
    TurnRowsNarrow(cells, sine, cosine, order, law,
                   g_turnInstructions != TurnInstructions::Scalar);
}

}  // namespace

void SetTurnInstructions(TurnInstructions which) { g_turnInstructions = which; }

void TurnTable::Allocate(int64_t count, int32_t rows) noexcept
{
    Release();
    if (count <= 0 || rows <= 0) {
        return;
    }
    const auto size = static_cast<size_t>(count);
    const auto rowCount = static_cast<size_t>(rows);
    m_sine.reset(new (std::nothrow) float[size]);
    m_cosine.reset(new (std::nothrow) double[size]);
    m_order.reset(new (std::nothrow) int32_t[rowCount]);
    m_entryRow.reset(new (std::nothrow) int32_t[rowCount]);
    if (!m_sine || !m_cosine || !m_order || !m_entryRow) {
        Release();
        return;
    }
    m_capacity = count;
    m_rowCapacity = rows;
}

void TurnTable::Release() noexcept
{
    m_sine.reset();
    m_cosine.reset();
    m_order.reset();
    m_entryRow.reset();
    m_capacity = 0;
    m_rowCapacity = 0;
    m_builtFor = nullptr;
}

void TurnTable::Turn(Spinner* cells, int64_t count, const TurnLaw& law) noexcept
{
    if (count <= 0) {
        return;
    }
    if (count > m_capacity || law.across <= 0 || law.down > m_rowCapacity ||
        count != int64_t{law.across} * law.down) {
        // Cells in cell order: the law's across is the grid's.
        const LawTerms terms = TermsOf(law);
        const int32_t across = std::max(law.across, 1);
        for (int64_t i = 0; i < count; ++i) {
            RotateByLaw(cells[i], static_cast<int32_t>(i % across), static_cast<int32_t>(i / across),
                        terms);
        }
        m_builtFor = nullptr;
        return;
    }
    if (cells == m_builtFor && SameLaw(law, m_law)) {
        TurnSteady(cells, law);
    } else {
        TurnAndRebuild(cells, law);
    }
}

namespace {

// From this many cells on, with a second core, a frame's rows are shared with the program's
// helpers: on a 2-core VM the steady step of 1000 x 1000 cells is held by the memory's speed on
// one core.
constexpr int64_t kDefaultSplitCells = 250000;
int64_t g_splitCells = kDefaultSplitCells;
// The rows are cut into this many pieces, which the threads take one at a time: a thread
// whose core another program takes holds the step back by one piece, not by half the rows. A
// piece costs nothing but taking it (the rows are turned the same either way).
constexpr int kPieces = 16;

// How many pieces the row order is cut into: 1 for one thread, otherwise kPieces (fewer for a
// grid of few rows). A big enough grid with at least two rows, and a second core.
int PiecesOf(const TurnLaw& law)
{
    if (int64_t{law.across} * law.down < g_splitCells || law.down < 2 || !HasSecondCore()) {
        return 1;
    }
    return std::min(kPieces, law.down);
}

// Where piece `piece` of `pieces` begins in the row order (`pieces` ends it): the rows in equal
// shares, a row never parted from its mirror.
int32_t PieceStart(int32_t down, int32_t pairedRows, int piece, int pieces)
{
    const auto at = static_cast<int32_t>(int64_t{down} * piece / pieces);
    return at < pairedRows && at % 2 != 0 ? at + 1 : at;
}

}  // namespace

void SetTurnSplit(int64_t cells) { g_splitCells = cells < 0 ? kDefaultSplitCells : cells; }

void TurnTable::OrderRows(const TurnLaw& law)
{
    // Rows whose dy * dy are the same bits have the same entries: each such pair is turned one
    // row after the other, by the entries of the first, which are then still in the cache; the
    // steady step reads each pair's entries from memory once. The pairs come first, then every
    // other row.
    const int32_t down = law.down;
    const MirrorOf mirror(TermsOf(law).centreY);
    std::fill_n(m_entryRow.get(), down, -1);
    int32_t next = 0;
    // Going down from the last row, the twins go up from the first.
    for (int32_t row = down - 1; row >= 0; --row) {
        const int32_t twin = mirror.Of(row);
        if (twin >= 0) {
            m_order[next++] = twin;
            m_order[next++] = row;
            m_entryRow[twin] = twin;
            m_entryRow[row] = twin;
        }
    }
    m_pairedRows = next;
    for (int32_t row = 0; row < down; ++row) {
        if (m_entryRow[row] < 0) {
            m_order[next++] = row;
            m_entryRow[row] = row;
        }
    }
}

void TurnTable::RebuildRows(Spinner* cells, const TurnLaw& law, int32_t begin, int32_t end)
{
    const LawTerms terms = TermsOf(law);
    const int32_t across = law.across;
    const MirrorOf mirrorCol(terms.centreX);
    for (int32_t k = begin; k < end; ++k) {
        const int32_t row = m_order[k];
        if (m_entryRow[row] == row) {
            const int64_t first = int64_t{row} * across;
            float* sine = m_sine.get() + first;
            double* cosine = m_cosine.get() + first;
            constexpr int kChunk = 64;
            double theta[kChunk];
            for (int32_t col0 = 0; col0 < across; col0 += kChunk) {
                const int count = static_cast<int>(std::min<int64_t>(kChunk, across - col0));
                RowAngles(col0, row, count, terms, theta);
                for (int i = 0; i < count; ++i) {
                    const int32_t col = col0 + i;
                    const int32_t twin = mirrorCol.Of(col);
                    if (twin >= 0) {
                        sine[col] = sine[twin];
                        cosine[col] = cosine[twin];
                    } else {
                        const CellTurn turn = TurnOf(theta[i]);
                        sine[col] = turn.sine;
                        cosine[col] = turn.cosine;
                    }
                }
            }
        }
        // A row of a pair follows its twin, whose entries this thread has just made.
        TurnRows(cells, m_sine.get(), m_cosine.get(), {&m_order[k], m_entryRow.get(), 1}, law);
    }
}

void TurnTable::TurnAndRebuild(Spinner* cells, const TurnLaw& law)
{
    OrderRows(law);
    const int32_t down = law.down;
    const int pieces = PiecesOf(law);
    if (pieces == 1) {
        RebuildRows(cells, law, 0, down);
    } else {
        RunCallShared(pieces, [&](int piece) {
            RebuildRows(cells, law, PieceStart(down, m_pairedRows, piece, pieces),
                        PieceStart(down, m_pairedRows, piece + 1, pieces));
        });
    }
    m_builtFor = cells;
    m_law = law;
}

void TurnTable::TurnSteady(Spinner* cells, const TurnLaw& law) const
{
    const int32_t down = law.down;
    const int pieces = PiecesOf(law);
    const int32_t* order = m_order.get();
    const int32_t* entryRow = m_entryRow.get();
    if (pieces == 1) {
        TurnRows(cells, m_sine.get(), m_cosine.get(), {order, entryRow, down}, law);
        return;
    }
    RunCallShared(pieces, [&](int piece) {
        const int32_t begin = PieceStart(down, m_pairedRows, piece, pieces);
        const int32_t end = PieceStart(down, m_pairedRows, piece + 1, pieces);
        TurnRows(cells, m_sine.get(), m_cosine.get(), {order + begin, entryRow, end - begin},
                 law);
    });
}
