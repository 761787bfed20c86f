#include "field/turn_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "field/spinner_grid.h"

// Every product and sum here is rounded on its own: a fused multiply-add changes stored
// vectors. The build turns contraction off; a target with FMA must also say -mno-fma.
#if defined(__FMA__) || defined(__FMA4__)
#error "the field's arithmetic must not be fused: compile it with -mno-fma"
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
    // The sine is rounded to float, the cosine is not: stored vectors depend on it.
    return {static_cast<float>(std::sin(theta)), std::cos(theta)};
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

// A cell's col and row as one value, to tell at one compare whether the cell lies where the
// layout puts it.
struct Place {
    int32_t col;
    int32_t row;
};

inline uint64_t PlaceBits(int32_t col, int32_t row)
{
    return std::bit_cast<uint64_t>(Place{col, row});
}

inline uint64_t PlaceBits(const Spinner& cell)
{
    static_assert(offsetof(Spinner, row) == offsetof(Spinner, col) + sizeof(int32_t));
    uint64_t bits;
    std::memcpy(&bits, reinterpret_cast<const unsigned char*>(&cell) + offsetof(Spinner, col),
                sizeof bits);
    return bits;
}

inline void RotateByLaw(Spinner& cell, const LawTerms& t)
{
    const CellTurn turn = TurnAt(cell.col, cell.row, t);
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

}  // namespace

void TurnTable::Allocate(int64_t count) noexcept
{
    Release();
    if (count <= 0) {
        return;
    }
    const auto size = static_cast<size_t>(count);
    m_sine.reset(new (std::nothrow) float[size]);
    m_cosine.reset(new (std::nothrow) double[size]);
    if (!m_sine || !m_cosine) {
        Release();
        return;
    }
    m_capacity = count;
}

void TurnTable::Release() noexcept
{
    m_sine.reset();
    m_cosine.reset();
    m_capacity = 0;
    m_builtFor = nullptr;
}

void TurnTable::Turn(Spinner* cells, int64_t count, const TurnLaw& law)
{
    if (count <= 0) {
        return;
    }
    if (count > m_capacity || law.across <= 0 || count != int64_t{law.across} * law.down) {
        const LawTerms terms = TermsOf(law);
        for (int64_t i = 0; i < count; ++i) {
            RotateByLaw(cells[i], terms);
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

void TurnTable::TurnAndRebuild(Spinner* cells, const TurnLaw& law)
{
    const LawTerms terms = TermsOf(law);
    const int32_t across = law.across;
    const MirrorOf mirrorRow(terms.centreY);
    const MirrorOf mirrorCol(terms.centreX);
    for (int32_t row = 0; row < law.down; ++row) {
        const int64_t first = int64_t{row} * across;
        float* sine = m_sine.get() + first;
        double* cosine = m_cosine.get() + first;
        const int32_t mirror = mirrorRow.Of(row);
        if (mirror >= 0) {
            std::memcpy(sine, m_sine.get() + int64_t{mirror} * across, across * sizeof(float));
            std::memcpy(cosine, m_cosine.get() + int64_t{mirror} * across,
                        across * sizeof(double));
        } else {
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
        TurnRow(cells + first, sine, cosine, row, law);
    }
    m_builtFor = cells;
    m_law = law;
}

void TurnTable::TurnSteady(Spinner* cells, const TurnLaw& law) const
{
    for (int32_t row = 0; row < law.down; ++row) {
        const int64_t first = int64_t{row} * law.across;
        TurnRow(cells + first, m_sine.get() + first, m_cosine.get() + first, row, law);
    }
}

void TurnTable::TurnRow(Spinner* cell, const float* sine, const double* cosine, int32_t row,
                        const TurnLaw& law)
{
    const int32_t across = law.across;
    int32_t col = 0;
#if defined(__SSE2__)
    // Two cells at a time in SSE2's two double lanes: the same products, sums and roundings as
    // Rotate, lane by lane, so the results are the same bits. Both cells must lie where the
    // layout puts them; a pair with a cell elsewhere is turned cell by cell.
    static_assert(sizeof(Spinner) == 16 && offsetof(Spinner, velX) == 0 &&
                  offsetof(Spinner, velY) == 4 && offsetof(Spinner, col) == 8 &&
                  offsetof(Spinner, row) == 12);
    __m128i expected = _mm_setr_epi32(0, row, 1, row);
    const __m128i nextPair = _mm_setr_epi32(2, 0, 2, 0);
    for (; col + 2 <= across; col += 2, cell += 2, sine += 2, cosine += 2,
                              expected = _mm_add_epi32(expected, nextPair)) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cell));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cell + 1));
        const __m128i places = _mm_unpackhi_epi64(a, b);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(places, expected)) != 0xFFFF) [[unlikely]] {
            for (int k = 0; k < 2; ++k) {
                if (PlaceBits(cell[k]) == PlaceBits(col + k, row)) {
                    Rotate(cell[k], sine[k], cosine[k]);
                } else {
                    RotateByLaw(cell[k], TermsOf(law));
                }
            }
            continue;
        }
        const __m128 v = _mm_castsi128_ps(_mm_unpacklo_epi32(a, b));  // x0 x1 y0 y1
        const __m128d x = _mm_cvtps_pd(v);
        const __m128d y = _mm_cvtps_pd(_mm_movehl_ps(v, v));
        const __m128d sn = _mm_cvtps_pd(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sine))));
        const __m128d cs = _mm_loadu_pd(cosine);
        const __m128d nx = _mm_sub_pd(_mm_mul_pd(x, cs), _mm_mul_pd(y, sn));
        const __m128d ny = _mm_add_pd(_mm_mul_pd(y, cs), _mm_mul_pd(x, sn));
        const __m128 turned = _mm_unpacklo_ps(_mm_cvtpd_ps(nx), _mm_cvtpd_ps(ny));
        _mm_storel_pi(reinterpret_cast<__m64*>(cell), turned);
        _mm_storeh_pi(reinterpret_cast<__m64*>(cell + 1), turned);
    }
#endif
    for (; col < across; ++col, ++cell, ++sine, ++cosine) {
        if (PlaceBits(*cell) == PlaceBits(col, row)) {
            Rotate(*cell, *sine, *cosine);
        } else {
            RotateByLaw(*cell, TermsOf(law));
        }
    }
}
