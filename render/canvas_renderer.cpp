#include "render/canvas_renderer.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The AVX2 walk is compiled for x86 only and taken only where the CPU reports AVX2.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define TORVELLE_AVX2_POINTS 1
#include <immintrin.h>
#endif

#include "render/line_raster.h"
#include "tools/side_worker.h"

namespace {

inline int Trunc(double value)
{
    // One test for the common case; NaN fails it.
    if (std::fabs(value) < 2147483648.0) {
        return static_cast<int>(value);
    }
    if (value > 0.0) {
        return INT_MAX;
    }
    if (value < 0.0) {
        return INT_MIN;  // also -2^31 - 0.5, whose truncation is INT_MIN itself
    }
    return 0;  // NaN
}

// The Dot's plus of five pixels around p, which must lie at least one pixel inside the pixels.
[[gnu::always_inline]] inline void SetPlus(uint32_t* p, ptrdiff_t stride)
{
    p[-1] = kBlack;
    p[0] = kBlack;
    p[1] = kBlack;
    p[-stride] = kBlack;
    p[stride] = kBlack;
}

// Pixel offsets of the Dot are added in 64 bits and clamped: a tip at the end of the int range
// lies outside every bitmap anyway.
inline int Offset(int base, int delta)
{
    const int64_t sum = int64_t{base} + delta;
    return static_cast<int>(std::clamp<int64_t>(sum, INT_MIN, INT_MAX));
}

#if defined(TORVELLE_AVX2_POINTS)
// The functions of the AVX2 walk are compiled for AVX2 but never for FMA: a fused multiply and
// add would round once where the plain walk rounds twice.
#define TORVELLE_AVX2_TARGET gnu::target("avx2,no-fma")

// The vectors of four cells, which are velX, velY one after the other.
[[gnu::always_inline, TORVELLE_AVX2_TARGET]] inline void LoadVectors4(const Spinner* cells,
                                                                      __m128& vx, __m128& vy)
{
    static_assert(sizeof(Spinner) == 8 && offsetof(Spinner, velX) == 0 &&
                  offsetof(Spinner, velY) == 4);
    const __m128 low = _mm_loadu_ps(&cells[0].velX);   // x0 y0 x1 y1
    const __m128 high = _mm_loadu_ps(&cells[2].velX);  // x2 y2 x3 y3
    vx = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    vy = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}

// Stores the four products truncated to int.
[[gnu::always_inline, TORVELLE_AVX2_TARGET]] inline void StorePixels4(int32_t* to,
                                                                      __m256d product)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_cvttpd_epi32(product));
}

[[gnu::always_inline, TORVELLE_AVX2_TARGET]] inline __m256i Load8(const int32_t* from)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

[[gnu::always_inline, TORVELLE_AVX2_TARGET]] inline void Store8(int32_t* to, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
}

// The least and greatest of the values seen, lane by lane.
struct Range8 {
    __m256i least;
    __m256i greatest;
};

[[gnu::always_inline, TORVELLE_AVX2_TARGET]] inline void Take8(const int32_t* from,
                                                               Range8& range)
{
    const __m256i v = Load8(from);
    range.least = _mm256_min_epi32(range.least, v);
    range.greatest = _mm256_max_epi32(range.greatest, v);
}

// The least and the greatest of the eight lanes into `least` and `greatest`.
[[gnu::always_inline, TORVELLE_AVX2_TARGET]] inline void Reduce8(const Range8& range,
                                                                 int& least, int& greatest)
{
    __m128i low = _mm_min_epi32(_mm256_castsi256_si128(range.least),
                                _mm256_extracti128_si256(range.least, 1));
    __m128i high = _mm_max_epi32(_mm256_castsi256_si128(range.greatest),
                                 _mm256_extracti128_si256(range.greatest, 1));
    low = _mm_min_epi32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
    low = _mm_min_epi32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(2, 3, 0, 1)));
    high = _mm_max_epi32(high, _mm_shuffle_epi32(high, _MM_SHUFFLE(1, 0, 3, 2)));
    high = _mm_max_epi32(high, _mm_shuffle_epi32(high, _MM_SHUFFLE(2, 3, 0, 1)));
    least = _mm_cvtsi128_si32(low);
    greatest = _mm_cvtsi128_si32(high);
}

// The offset from a band's first pixel of pixel (x, y) of the frame, eight at a time, for a
// band that starts at frame row `top` (both broadcast, like `stride`).
[[gnu::always_inline, TORVELLE_AVX2_TARGET]] inline __m256i PixelOffset8(__m256i x, __m256i y,
                                                                         __m256i top,
                                                                         __m256i stride)
{
    return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(y, top), stride), x);
}

// Eight lines from (x0, y0) to (x1, y1), all inside the band: stores each start pixel's offset
// and its index in the short line table (ShortLineOffsets::ShapeOf), and returns all ones in
// the lanes whose line is short enough for the table, zero in the others.
[[gnu::always_inline, TORVELLE_AVX2_TARGET]] inline __m256i PlanLines8(
    __m256i x0, __m256i y0, __m256i x1, __m256i y1, __m256i top, __m256i stride,
    int32_t* start, int32_t* shape)
{
    const __m256i reach = _mm256_set1_epi32(kShortLine);
    const __m256i span = _mm256_set1_epi32(2 * kShortLine);
    // dx + reach and dy + reach, which are in [0, span] exactly for a short line.
    const __m256i col = _mm256_add_epi32(_mm256_sub_epi32(x1, x0), reach);
    const __m256i row = _mm256_add_epi32(_mm256_sub_epi32(y1, y0), reach);
    const __m256i most = _mm256_max_epu32(_mm256_max_epu32(col, row), span);
    Store8(start, PixelOffset8(x0, y0, top, stride));
    // row * kShortLineSpan + col, with kShortLineSpan = 9
    Store8(shape, _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(row, 3), row), col));
    return _mm256_cmpeq_epi32(most, span);
}
static_assert(kShortLineSpan == 9, "PlanLines8 multiplies by 9");
#endif

// The kind of arithmetic a frame runs: `math` if the machine has it, otherwise the fastest it
// has for Fastest and the scalar one for the rest. The CPU is asked once.
PointMath ResolvePointMath(PointMath math)
{
#if defined(TORVELLE_AVX2_POINTS)
    static const bool avx2 = __builtin_cpu_supports("avx2");
#else
    constexpr bool avx2 = false;
#endif
#if defined(__SSE2__)
    constexpr bool sse2 = true;
#else
    constexpr bool sse2 = false;
#endif
    switch (math) {
    case PointMath::Fastest:
        return avx2 ? PointMath::Avx2 : sse2 ? PointMath::Sse2 : PointMath::Scalar;
    case PointMath::Avx2:
        return avx2 ? math : PointMath::Scalar;
    case PointMath::Sse2:
        return sse2 ? math : PointMath::Scalar;
    case PointMath::Scalar:
        break;
    }
    return PointMath::Scalar;
}

}  // namespace

bool CanUsePointMath(PointMath math)
{
    return math == PointMath::Fastest || math == PointMath::Scalar ||
           ResolvePointMath(math) == math;
}

int TruncToPixel(double value) noexcept
{
    return Trunc(value);
}

void DrawCellsPlain(MemoryDC& dc, const SpinnerGrid& grid, const SpinParamBlock& params,
                    int width, int height, const std::atomic<bool>* stop) noexcept
{
    const int32_t across = grid.across;
    const int32_t down = grid.down;
    if (across <= 0 || down <= 0) {
        return;
    }
    const int64_t count = grid.CellCount();
    const PixelView view = dc.Target();
    if (count <= 0 || view.pixels == nullptr) {
        return;
    }
    // The scale factors are stored as floats; every product below is formed in double.
    const double sx = static_cast<float>(static_cast<double>(width) / across);
    const double sy = static_cast<float>(static_cast<double>(height) / down);
    const auto X = [sx](double x) { return Trunc(x * sx); };
    const auto Y = [sy](double y) { return Trunc(y * sy); };

    const bool dash = params.DrawDash != 0;
    const bool tail = params.DrawTail != 0;
    const bool dot = params.DrawDot != 0;
    const bool cross = params.DrawCross != 0;

    // Each glyph is a move and a line on the context; the lines go straight to its pixels, and
    // the context is left at the last line's end as if it had drawn them.
    int lastX = 0;
    int lastY = 0;
    bool drewLine = false;
    const auto Line = [&](int x0, int y0, int x1, int y1) {
        RasterLine(view, x0, y0, x1, y1, kBlack);
        lastX = x1;
        lastY = y1;
        drewLine = true;
    };

    const Spinner* cell = grid.cells.get();
    for (int32_t row = 0; row < down; ++row) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            return;
        }
        const double cy = static_cast<float>(static_cast<double>(down - row) - 0.5);
        const int centreY = Y(cy);
        for (int32_t col = 0; col < across; ++col, ++cell) {
            const double cx = static_cast<float>(col + 0.5);
            const double vx = cell->velX;
            const double vy = cell->velY;

            if (dash && tail) {
                const double tx = static_cast<float>(cx - vx);
                const double ty = static_cast<float>(cy + vy);
                Line(X(tx), Y(ty), X(tx + 2.0 * vx), Y(ty - 2.0 * vy));
            } else if (dash) {
                const double dx = static_cast<float>(cx + vx);
                const double dy = static_cast<float>(cy - vy);
                Line(X(cx), centreY, X(dx), Y(dy));
            } else if (tail) {
                const double tx = static_cast<float>(cx - vx);
                const double ty = static_cast<float>(cy + vy);
                Line(X(cx), centreY, X(tx), Y(ty));
            }

            if (dot) {
                // The Dot sits on the unrounded dash tip. Its two lines, (l + 1, m) to (l - 2, m)
                // and (l, m + 1) to (l, m - 2), set a plus of five pixels; when the whole plus
                // is inside, it is set directly.
                const int l = X(cx + vx);
                const int m = Y(cy - vy);
                if (l > 0 && l < view.width - 1 && m > 0 && m < view.height - 1) {
                    SetPlus(view.pixels + m * view.stride + l, view.stride);
                    lastX = l;
                    lastY = m - 2;
                    drewLine = true;
                } else {
                    Line(Offset(l, 1), m, Offset(l, -2), m);
                    Line(l, Offset(m, 1), l, Offset(m, -2));
                }
            }

            if (cross) {
                const double qx = static_cast<float>(cx + vy);
                const double qy = static_cast<float>(cy + vx);
                Line(X(qx), Y(qy), X(qx - 2.0 * vy), Y(qy - 2.0 * vx));
            }
        }
    }
    if (drewLine) {
        dc.MoveTo(lastX, lastY);
    }
}

namespace {

// The frame rows least..most that the glyphs of one grid row can set pixels in; none when
// most < least.
struct RowSpan {
    int64_t least = 0;
    int64_t most = -1;
};

// The frame rows that the glyphs of a band's own grid rows can set pixels in, kept for the other
// band: each row's span while the band has at most kGroups rows, otherwise one span for each
// group of consecutive rows that covers each of its rows' spans. The table is fixed in size, so
// that a frame allocates nothing whatever the grid. A group that reaches into the other band
// has all its rows drawn there, and a row drawn into a band it does not reach sets no pixel of
// it: the pixels are the same either way.
class BandReach {
public:
    static constexpr int32_t kGroups = 256;

    // For the band's own rows [rowBegin, rowEnd).
    BandReach(int32_t rowBegin, int32_t rowEnd)
        : m_begin(rowBegin),
          m_end(rowEnd),
          m_groupRows(std::max<int32_t>(1, (rowEnd - rowBegin + kGroups - 1) / kGroups))
    {
        std::fill_n(m_spans, (rowEnd - rowBegin + m_groupRows - 1) / m_groupRows,
                    RowSpan{INT64_MAX, INT64_MIN});
    }

    // Takes in the span of `row`, one of the band's own.
    void Note(int32_t row, RowSpan span)
    {
        RowSpan& group = m_spans[(row - m_begin) / m_groupRows];
        group.least = std::min(group.least, span.least);
        group.most = std::max(group.most, span.most);
    }

    // Calls paint(row) for each row of the groups that reach into frame rows [top, bottom).
    template <class Paint>
    void ForEachReaching(int64_t top, int64_t bottom, Paint&& paint) const
    {
        for (int32_t first = m_begin; first < m_end; first += m_groupRows) {
            const RowSpan& group = m_spans[(first - m_begin) / m_groupRows];
            if (group.most >= top && group.least < bottom) {
                for (int32_t row = first; row < std::min(m_end, first + m_groupRows); ++row) {
                    paint(row);
                }
            }
        }
    }

private:
    int32_t m_begin;
    int32_t m_end;
    int32_t m_groupRows;
    RowSpan m_spans[kGroups];
};

// The field's rows of one band, filled as the glyphs come to them: a row is filled just before
// the first glyph that can set a pixel in it, while it is still in the cache, and never again,
// so that the pixels are those of filling the whole band first.
class FieldRows {
public:
    // The band starts at frame row `top`; the field is width x height pixels of the frame.
    FieldRows(PixelView band, int top, int width, int height)
        : m_band(band), m_top(top), m_width(width), m_height(height)
    {
    }

    // Fills the band's rows first..last (band rows; those outside the band do not count) that
    // are not filled yet. The filled rows stay one run: rows between it and the new ones are
    // filled as well.
    void Cover(int64_t first, int64_t last)
    {
        first = std::max<int64_t>(first, 0);
        last = std::min<int64_t>(last, int64_t{m_band.height} - 1);
        if (first > last) {
            return;
        }
        const int from = static_cast<int>(first);
        const int to = static_cast<int>(last) + 1;
        if (m_begin == m_end) {
            Fill(from, to);
            m_begin = from;
            m_end = to;
            return;
        }
        if (from < m_begin) {
            Fill(from, m_begin);
            m_begin = from;
        }
        if (to > m_end) {
            Fill(m_end, to);
            m_end = to;
        }
    }

    // Fills every row not filled yet.
    void FillRest() { Cover(0, int64_t{m_band.height} - 1); }

private:
    // Rows [from, to) of the band, as FillRectangle draws the field into them.
    void Fill(int from, int to) const
    {
        const PixelView rows{m_band.pixels + from * m_band.stride, m_band.width, to - from,
                             m_band.stride};
        const int64_t top = int64_t{m_top} + from;
        const auto clamp = [](int64_t v) {
            return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
        };
        FillRectangle(rows, 0, clamp(-top), m_width, clamp(int64_t{m_height} - top));
    }

    PixelView m_band;
    int m_top;
    int m_width;
    int m_height;
    int m_begin = 0;  // the filled rows, [m_begin, m_end)
    int m_end = 0;
};

// The glyph walk of the banded drawing: every cell of the rows it is given, with the coordinate
// arithmetic of DrawCellsPlain, drawn into one band of rows [top, top + band.height) of the
// frame. `band` starts at the band's first row; lines are moved up by `top` and clipped to it
// by the exact clipper, so every band sets exactly the frame's pixels that fall into it.
class BandPainter {
public:
    // `math` is one the machine has, never Fastest.
    BandPainter(const SpinnerGrid& grid, const SpinParamBlock& params, double sx, double sy,
                PixelView band, int top, PointMath math, const std::atomic<bool>* stop = nullptr)
        : m_stop(stop),
          m_grid(grid),
          m_sx(sx),
          m_sy(sy),
          m_band(band),
          m_top(top),
          m_math(math),
          m_dash(params.DrawDash != 0),
          m_tail(params.DrawTail != 0),
          m_dot(params.DrawDot != 0),
          m_cross(params.DrawCross != 0)
    {
    }

    // Fills the band's rows of the field of width x height first, while they are at hand.
    void PaintOnField(int width, int height)
    {
        m_fieldWidth = width;
        m_fieldHeight = height;
        m_onField = true;
    }

    // Draws the glyphs of rows [rowBegin, rowEnd), the rows this band owns, and notes in
    // `reach`, when there is one, the frame rows each of them can set pixels in. On the field,
    // the band's rows are filled first, each just before the first glyph that reaches it.
    void Paint(int32_t rowBegin, int32_t rowEnd, BandReach* reach) const
    {
        const ShortLineOffsets shortLines(m_band.stride);
        BandPainter local = Drawing(shortLines);
        FieldRows field(m_band, m_top, m_fieldWidth, m_fieldHeight);
        if (m_onField) {
            local.m_field = &field;
        }
        for (int32_t row = rowBegin; row < rowEnd && !Stopped(); ++row) {
            const RowSpan span = local.PaintRowAt(row);
            if (reach != nullptr) {
                reach->Note(row, span);
            }
        }
        if (m_onField) {
            field.FillRest();
        }
    }

    // Draws the glyphs of the other band's rows, drawn there already, that `reach` says reach
    // into this band, whose rows are filled.
    void PaintReaching(const BandReach& reach) const
    {
        const ShortLineOffsets shortLines(m_band.stride);
        const BandPainter local = Drawing(shortLines);
        reach.ForEachReaching(m_top, int64_t{m_top} + m_band.height,
                              [this, &local](int32_t row) {
                                  if (!Stopped()) {
                                      local.PaintRowAt(row);
                                  }
                              });
    }

    // The first row whose centre lies above frame row `split`: rows before it have their
    // centres at or below it (the rows run up the frame).
    int32_t FirstRowAbove(int split) const
    {
        int32_t low = 0;
        int32_t high = m_grid.down;
        while (low < high) {
            const int32_t mid = low + (high - low) / 2;
            if (Y(CentreY(mid)) < split) {
                high = mid;
            } else {
                low = mid + 1;
            }
        }
        return low;
    }

    RowSpan PaintRowAt(int32_t row) const
    {
        const Spinner* cells = m_grid.cells.get() + int64_t{row} * m_grid.across;
        return PaintRow(
            CentreY(row), cells,
            [this](int64_t x0, int64_t y0, int64_t x1, int64_t y1, auto interior) {
                Line<interior>(x0, y0, x1, y1);
            },
            [this](int l, int m, auto interior) { DotAt<interior>(l, m); });
    }

    // The end of the last line the plain walk draws: the last glyph of the last cell.
    bool LastPosition(int& x, int& y) const
    {
        bool drew = false;
        const int32_t row = m_grid.down - 1;
        const Spinner* cells = m_grid.cells.get() + int64_t{row} * m_grid.across;
        PaintRow(CentreY(row), cells + (m_grid.across - 1),
                 [&](int64_t, int64_t, int64_t x1, int64_t y1, auto) {
            x = static_cast<int>(x1);
            y = static_cast<int>(y1);
            drew = true;
        }, [&](int l, int m, auto) {
            x = l;
            y = Offset(m, -2);
            drew = true;
        }, m_grid.across - 1);
        return drew;
    }

private:
    // The painter that draws: a copy on the caller's stack, which the pixel stores cannot be
    // taken to change, so that the scales, sizes and flags stay in registers, with the short
    // lines' table and, when the AVX2 walk runs, planned blocks.
    BandPainter Drawing(const ShortLineOffsets& shortLines) const
    {
        BandPainter local(*this);
        local.m_short = &shortLines;
        local.m_planned = m_math == PointMath::Avx2;
        return local;
    }

    int X(double x) const { return Trunc(x * m_sx); }
    int Y(double y) const { return Trunc(y * m_sy); }

    // The centre of the cells of `row`, rounded to float like the plain walk's.
    double CentreY(int32_t row) const
    {
        return static_cast<float>(static_cast<double>(m_grid.down - row) - 0.5);
    }

    // The glyph flags are template arguments, so that the loop over a row carries no tests of
    // them.
    template <class LineSink, class DotSink>
    RowSpan PaintRow(double cy, const Spinner* cells, LineSink&& line, DotSink&& dot,
                     int32_t firstCol = 0) const
    {
        switch ((m_dash ? 1 : 0) | (m_tail ? 2 : 0) | (m_dot ? 4 : 0) | (m_cross ? 8 : 0)) {
#define TORVELLE_GLYPHS(n)                                                                  \
    case n:                                                                                 \
        return PaintRowOf<(n & 1) != 0, (n & 2) != 0, (n & 4) != 0, (n & 8) != 0>(          \
            cy, cells, line, dot, firstCol);
            TORVELLE_GLYPHS(0)
            TORVELLE_GLYPHS(1)
            TORVELLE_GLYPHS(2)
            TORVELLE_GLYPHS(3)
            TORVELLE_GLYPHS(4)
            TORVELLE_GLYPHS(5)
            TORVELLE_GLYPHS(6)
            TORVELLE_GLYPHS(7)
            TORVELLE_GLYPHS(8)
            TORVELLE_GLYPHS(9)
            TORVELLE_GLYPHS(10)
            TORVELLE_GLYPHS(11)
            TORVELLE_GLYPHS(12)
            TORVELLE_GLYPHS(13)
            TORVELLE_GLYPHS(14)
            TORVELLE_GLYPHS(15)
#undef TORVELLE_GLYPHS
        default:
            break;
        }
        return RowSpan{};
    }

    // The pixel coordinates of the glyphs of up to kCells cells of one row, worked out before
    // any of them is drawn. Which arrays are filled depends on the glyphs: the stick's end points
    // (a dash or tail alone starts at the column's centre and the row's centre), the Dot's
    // centre, and the Cross's end points.
    struct GlyphBlock {
        static constexpr int kCells = 64;
        static constexpr int kEdgeCells = 4;
        int32_t stick[4][kCells];
        int32_t dot[2][kCells];
        int32_t cross[4][kCells];
    };

    // What BlockPoints tells of a block: whether all its points lie in the band's interior
    // (see IsInterior), and the least and greatest frame row among them.
    struct BlockRows {
        bool interior = false;
        int minY = INT_MAX;
        int maxY = INT_MIN;
    };

    // A block in the band's interior whose lines are all short, ready to be drawn with no test
    // left: each line's start pixel as an offset from the band's first pixel and its index in
    // the short line table, and each Dot's centre as an offset. The offsets are 32-bit, as
    // PixelOffset8 works them out: a band is part of a bitmap, whose every pixel offset fits.
    static_assert(PixelBitmap::kMaxPixels - 1 <= INT32_MAX,
                  "a bitmap's pixel offsets must fit the plans' 32 bits");
    struct BlockPlan {
        int32_t stick[2][GlyphBlock::kCells];  // start, shape
        int32_t dot[GlyphBlock::kCells];
        int32_t cross[2][GlyphBlock::kCells];  // start, shape
    };

    // The offset from the band's first pixel of pixel (x, y) of the frame, which lies in the
    // band; PixelOffset8 eight at a time.
    int32_t PixelOffset(int x, int y) const
    {
        return static_cast<int32_t>((y - m_top) * m_band.stride + x);
    }

    // One line of a plan, for the cells after the last eight; false when it is not short.
    bool PlanLine(int x0, int y0, int x1, int y1, int32_t& start, int32_t& shape) const
    {
        const int dx = x1 - x0;
        const int dy = y1 - y0;
        if (static_cast<unsigned>(dx + kShortLine) > 2 * kShortLine ||
            static_cast<unsigned>(dy + kShortLine) > 2 * kShortLine) {
            return false;
        }
        start = PixelOffset(x0, y0);
        shape = ShortLineOffsets::ShapeOf(dx, dy);
        return true;
    }

#if defined(TORVELLE_AVX2_POINTS)
    // The plan of a block whose points lie in the band's interior, eight cells at a time; false
    // when a line is too long for the short line table.
    template <bool kDash, bool kTail, bool kDot, bool kCross>
    [[TORVELLE_AVX2_TARGET]] bool PlanBlock(const GlyphBlock& b, int count, int centreY,
                                            BlockPlan& plan) const
    {
        const __m256i top = _mm256_set1_epi32(m_top);
        const __m256i stride = _mm256_set1_epi32(static_cast<int32_t>(m_band.stride));
        __m256i fits = _mm256_set1_epi32(-1);
        int i = 0;
        for (; i + 8 <= count; i += 8) {
            if constexpr (kDash || kTail) {
                const __m256i y0 = kDash && kTail ? Load8(&b.stick[1][i])
                                                  : _mm256_set1_epi32(centreY);
                fits = _mm256_and_si256(
                    fits, PlanLines8(Load8(&b.stick[0][i]), y0, Load8(&b.stick[2][i]),
                                     Load8(&b.stick[3][i]), top, stride, &plan.stick[0][i],
                                     &plan.stick[1][i]));
            }
            if constexpr (kDot) {
                Store8(&plan.dot[i],
                       PixelOffset8(Load8(&b.dot[0][i]), Load8(&b.dot[1][i]), top, stride));
            }
            if constexpr (kCross) {
                fits = _mm256_and_si256(
                    fits, PlanLines8(Load8(&b.cross[0][i]), Load8(&b.cross[1][i]),
                                     Load8(&b.cross[2][i]), Load8(&b.cross[3][i]), top, stride,
                                     &plan.cross[0][i], &plan.cross[1][i]));
            }
        }
        if (_mm256_movemask_epi8(fits) != -1) {
            return false;
        }
        for (; i < count; ++i) {
            if constexpr (kDash || kTail) {
                const int y0 = kDash && kTail ? b.stick[1][i] : centreY;
                if (!PlanLine(b.stick[0][i], y0, b.stick[2][i], b.stick[3][i],
                              plan.stick[0][i], plan.stick[1][i])) {
                    return false;
                }
            }
            if constexpr (kDot) {
                plan.dot[i] = PixelOffset(b.dot[0][i], b.dot[1][i]);
            }
            if constexpr (kCross) {
                if (!PlanLine(b.cross[0][i], b.cross[1][i], b.cross[2][i], b.cross[3][i],
                              plan.cross[0][i], plan.cross[1][i])) {
                    return false;
                }
            }
        }
        return true;
    }
#endif

    // The pixels of a planned block: the same pixels as DrawBlock sets for it.
    template <bool kDash, bool kTail, bool kDot, bool kCross>
    void DrawPlanned(const BlockPlan& plan, int count) const
    {
        uint32_t* const pixels = m_band.pixels;
        const ptrdiff_t stride = m_band.stride;
        for (int i = 0; i < count; ++i) {
            if constexpr (kDash || kTail) {
                m_short->DrawShape(pixels + plan.stick[0][i],
                                   static_cast<size_t>(plan.stick[1][i]), kBlack);
            }
            if constexpr (kDot) {
                SetPlus(pixels + plan.dot[i], stride);
            }
            if constexpr (kCross) {
                m_short->DrawShape(pixels + plan.cross[0][i],
                                   static_cast<size_t>(plan.cross[1][i]), kBlack);
            }
        }
    }

    // The sinks are told, as a std::bool_constant, whether the points are known to lie in the
    // band's interior (see IsInterior), where the bounds tests of Line and DotAt always pass.
    template <bool kDash, bool kTail, bool kDot, bool kCross, class LineSink, class DotSink>
    RowSpan PaintRowOf(double cy, const Spinner* cells, LineSink& line, DotSink& dot,
                    int32_t firstCol) const
    {
        const int centreY = Y(cy);
        // A dash or a tail alone starts at the row's centre, which the blocks do not hold.
        const bool centreInterior = kDash == kTail || IsInterior(1, centreY, 1, centreY);
        const int32_t across = m_grid.across;
        GlyphBlock block;
        BlockPlan plan;
        RowSpan span{INT64_MAX, INT64_MIN};
        // The few cells at each end of a long row, whose glyphs touch the frame's sides, make
        // blocks of their own, so that the blocks between them lie in the interior.
        const int32_t edge = across >= 4 * GlyphBlock::kEdgeCells ? GlyphBlock::kEdgeCells : 0;
        for (int32_t col = firstCol, end = 0; col < across; col = end) {
            if (col < edge) {
                end = edge;
            } else if (col < across - edge) {
                end = std::min(col + GlyphBlock::kCells, across - edge);
            } else {
                end = across;
            }
            const int count = static_cast<int>(end - col);
            const Spinner* first = cells + (col - firstCol);
            const BlockRows rows =
                BlockPoints<kDash, kTail, kDot, kCross>(cy, first, col, count, block);
            // Every pixel a glyph sets lies within a row of the points of its lines and Dots,
            // or of the row's centre, or next to a Dot's.
            const int64_t least =
                int64_t{kDash != kTail ? std::min(rows.minY, centreY) : rows.minY} - 2;
            const int64_t most =
                int64_t{kDash != kTail ? std::max(rows.maxY, centreY) : rows.maxY} + 2;
            span.least = std::min(span.least, least);
            span.most = std::max(span.most, most);
            if (m_field != nullptr) {
                m_field->Cover(least - m_top, most - m_top);
            }
            if (rows.interior && centreInterior) {
#if defined(TORVELLE_AVX2_POINTS)
                if (m_planned &&
                    PlanBlock<kDash, kTail, kDot, kCross>(block, count, centreY, plan)) {
                    DrawPlanned<kDash, kTail, kDot, kCross>(plan, count);
                    continue;
                }
#endif
                DrawBlock<kDash, kTail, kDot, kCross>(block, count, centreY, line, dot,
                                                      std::true_type{});
            } else {
                DrawBlock<kDash, kTail, kDot, kCross>(block, count, centreY, line, dot,
                                                      std::false_type{});
            }
        }
        return span;
    }

    template <bool kDash, bool kTail, bool kDot, bool kCross, class LineSink, class DotSink,
              class Interior>
    static void DrawBlock(const GlyphBlock& block, int count, int centreY, LineSink& line,
                          DotSink& dot, Interior interior)
    {
        for (int i = 0; i < count; ++i) {
            if constexpr (kDash && kTail) {
                line(block.stick[0][i], block.stick[1][i], block.stick[2][i], block.stick[3][i],
                     interior);
            } else if constexpr (kDash || kTail) {
                line(block.stick[0][i], centreY, block.stick[2][i], block.stick[3][i], interior);
            }
            if constexpr (kDot) {
                dot(block.dot[0][i], block.dot[1][i], interior);
            }
            if constexpr (kCross) {
                line(block.cross[0][i], block.cross[1][i], block.cross[2][i], block.cross[3][i],
                     interior);
            }
        }
    }

    // Whether every point with x in [minX, maxX] and y in [minY, maxY] (frame rows) lies in the
    // band's interior: inside it, and not on its edge, so that a Dot there is inside as well.
    bool IsInterior(int minX, int minY, int maxX, int maxY) const
    {
        return minX >= 1 && maxX <= m_band.width - 2 && int64_t{minY} - m_top >= 1 &&
               int64_t{maxY} - m_top <= m_band.height - 2;
    }

    // The glyphs' coordinates of cells [begin, count) of a block whose first cell is in column
    // col0, with the arithmetic of DrawCellsPlain, one cell at a time.
    template <bool kDash, bool kTail, bool kDot, bool kCross>
    void CellPoints(double cy, const Spinner* cells, int32_t col0, int begin, int count,
                    GlyphBlock& b) const
    {
        for (int i = begin; i < count; ++i) {
            const double cx = static_cast<float>(col0 + i + 0.5);
            const double vx = cells[i].velX;
            const double vy = cells[i].velY;
            if constexpr (kDash && kTail) {
                const double tx = static_cast<float>(cx - vx);
                const double ty = static_cast<float>(cy + vy);
                b.stick[0][i] = X(tx);
                b.stick[1][i] = Y(ty);
                b.stick[2][i] = X(tx + 2.0 * vx);
                b.stick[3][i] = Y(ty - 2.0 * vy);
            } else if constexpr (kDash) {
                b.stick[0][i] = X(cx);
                b.stick[2][i] = X(static_cast<float>(cx + vx));
                b.stick[3][i] = Y(static_cast<float>(cy - vy));
            } else if constexpr (kTail) {
                b.stick[0][i] = X(cx);
                b.stick[2][i] = X(static_cast<float>(cx - vx));
                b.stick[3][i] = Y(static_cast<float>(cy + vy));
            }
            if constexpr (kDot) {
                b.dot[0][i] = X(cx + vx);
                b.dot[1][i] = Y(cy - vy);
            }
            if constexpr (kCross) {
                const double qx = static_cast<float>(cx + vy);
                const double qy = static_cast<float>(cy + vx);
                b.cross[0][i] = X(qx);
                b.cross[1][i] = Y(qy);
                b.cross[2][i] = X(qx - 2.0 * vy);
                b.cross[3][i] = Y(qy - 2.0 * vx);
            }
        }
    }

#if defined(__SSE2__)
    // Two cells at a time in SSE2's two double lanes: the same sums, products and roundings as
    // CellPoints, lane by lane, so the results are the same bits. The one difference is the
    // conversion to int: the instruction gives INT_MIN for every product outside the int range
    // and for NaN, where Trunc saturates or gives 0; a block in which any coordinate came out
    // as INT_MIN is worked out again cell by cell.
    template <bool kDash, bool kTail, bool kDot, bool kCross>
    void SsePoints(double cy, const Spinner* cells, int32_t col0, int count,
                   GlyphBlock& b) const
    {
        const __m128d sx = _mm_set1_pd(m_sx);
        const __m128d sy = _mm_set1_pd(m_sy);
        const __m128d two = _mm_set1_pd(2.0);
        const __m128d cyy = _mm_set1_pd(cy);
        const __m128i intMin = _mm_set1_epi32(INT_MIN);
        __m128i saturated = _mm_setzero_si128();
        const auto toFloat = [](__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); };
        const auto store = [&](int32_t* to, __m128d product) {
            const __m128i pixels = _mm_cvttpd_epi32(product);
            saturated = _mm_or_si128(saturated, _mm_cmpeq_epi32(pixels, intMin));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(to), pixels);
        };
        int i = 0;
        for (; i + 2 <= count; i += 2) {
            const double c0 = static_cast<float>(col0 + i + 0.5);
            const double c1 = static_cast<float>(col0 + i + 1.5);
            const __m128d cx = _mm_set_pd(c1, c0);
            // The two cells' vectors, x0 y0 x1 y1 in memory, as [x0, x1, y0, y1].
            static_assert(sizeof(Spinner) == 8 && offsetof(Spinner, velX) == 0 &&
                          offsetof(Spinner, velY) == 4);
            const __m128 pair = _mm_loadu_ps(&cells[i].velX);
            const __m128 v = _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(3, 1, 2, 0));
            const __m128d vx = _mm_cvtps_pd(v);
            const __m128d vy = _mm_cvtps_pd(_mm_movehl_ps(v, v));
            if constexpr (kDash && kTail) {
                const __m128d tx = toFloat(_mm_sub_pd(cx, vx));
                const __m128d ty = toFloat(_mm_add_pd(cyy, vy));
                store(&b.stick[0][i], _mm_mul_pd(tx, sx));
                store(&b.stick[1][i], _mm_mul_pd(ty, sy));
                store(&b.stick[2][i], _mm_mul_pd(_mm_add_pd(tx, _mm_mul_pd(two, vx)), sx));
                store(&b.stick[3][i], _mm_mul_pd(_mm_sub_pd(ty, _mm_mul_pd(two, vy)), sy));
            } else if constexpr (kDash) {
                store(&b.stick[0][i], _mm_mul_pd(cx, sx));
                store(&b.stick[2][i], _mm_mul_pd(toFloat(_mm_add_pd(cx, vx)), sx));
                store(&b.stick[3][i], _mm_mul_pd(toFloat(_mm_sub_pd(cyy, vy)), sy));
            } else if constexpr (kTail) {
                store(&b.stick[0][i], _mm_mul_pd(cx, sx));
                store(&b.stick[2][i], _mm_mul_pd(toFloat(_mm_sub_pd(cx, vx)), sx));
                store(&b.stick[3][i], _mm_mul_pd(toFloat(_mm_add_pd(cyy, vy)), sy));
            }
            if constexpr (kDot) {
                store(&b.dot[0][i], _mm_mul_pd(_mm_add_pd(cx, vx), sx));
                store(&b.dot[1][i], _mm_mul_pd(_mm_sub_pd(cyy, vy), sy));
            }
            if constexpr (kCross) {
                const __m128d qx = toFloat(_mm_add_pd(cx, vy));
                const __m128d qy = toFloat(_mm_add_pd(cyy, vx));
                store(&b.cross[0][i], _mm_mul_pd(qx, sx));
                store(&b.cross[1][i], _mm_mul_pd(qy, sy));
                store(&b.cross[2][i], _mm_mul_pd(_mm_sub_pd(qx, _mm_mul_pd(two, vy)), sx));
                store(&b.cross[3][i], _mm_mul_pd(_mm_sub_pd(qy, _mm_mul_pd(two, vx)), sy));
            }
        }
        if (_mm_movemask_epi8(saturated) != 0) {
            i = 0;
        }
        CellPoints<kDash, kTail, kDot, kCross>(cy, cells, col0, i, count, b);
    }
#endif

    // Widens the ranges of x and y to take in the points of cells [begin, count) of a block.
    template <bool kDash, bool kTail, bool kDot, bool kCross>
    static void WidenRange(const GlyphBlock& b, int begin, int count, int& minX, int& maxX,
                           int& minY, int& maxY)
    {
        const auto x = [&](int v) {
            minX = std::min(minX, v);
            maxX = std::max(maxX, v);
        };
        const auto y = [&](int v) {
            minY = std::min(minY, v);
            maxY = std::max(maxY, v);
        };
        for (int i = begin; i < count; ++i) {
            if constexpr (kDash || kTail) {
                x(b.stick[0][i]);
                x(b.stick[2][i]);
                y(b.stick[3][i]);
            }
            if constexpr (kDash && kTail) {
                y(b.stick[1][i]);
            }
            if constexpr (kDot) {
                x(b.dot[0][i]);
                y(b.dot[1][i]);
            }
            if constexpr (kCross) {
                x(b.cross[0][i]);
                y(b.cross[1][i]);
                x(b.cross[2][i]);
                y(b.cross[3][i]);
            }
        }
    }

#if defined(TORVELLE_AVX2_POINTS)
    // Four cells at a time in AVX2's four double lanes, with the products, sums and roundings
    // of CellPoints lane by lane, and the redo rule of SsePoints. A sum of two floats rounded to
    // float is formed in float lanes: rounding the double sum to float gives the same float,
    // since a double has more than twice a float's precision. The least and greatest pixel of
    // each axis, worked out afterwards, call for the redo when one is INT_MIN, and otherwise
    // tell which rows the block reaches and whether it lies in the band's interior.
    template <bool kDash, bool kTail, bool kDot, bool kCross>
    [[TORVELLE_AVX2_TARGET]] BlockRows AvxPoints(double cy, const Spinner* cells, int32_t col0,
                                                 int count, GlyphBlock& b) const
    {
        const __m256d sx = _mm256_set1_pd(m_sx);
        const __m256d sy = _mm256_set1_pd(m_sy);
        const __m256d two = _mm256_set1_pd(2.0);
        const __m256d cyy = _mm256_set1_pd(cy);
        const __m128 cyf = _mm_set1_ps(static_cast<float>(cy));  // cy is a float
        const __m256d four = _mm256_set1_pd(4.0);
        // The columns' centres before rounding to float, col + 0.5, exact in double.
        __m256d centres = _mm256_add_pd(_mm256_set1_pd(col0), _mm256_set_pd(3.5, 2.5, 1.5, 0.5));
        int i = 0;
        for (; i + 4 <= count; i += 4, centres = _mm256_add_pd(centres, four)) {
            const __m128 cxf = _mm256_cvtpd_ps(centres);
            const __m256d cx = _mm256_cvtps_pd(cxf);
            __m128 vxf;
            __m128 vyf;
            LoadVectors4(&cells[i], vxf, vyf);
            const __m256d vx = _mm256_cvtps_pd(vxf);
            const __m256d vy = _mm256_cvtps_pd(vyf);
            if constexpr (kDash && kTail) {
                const __m256d tx = _mm256_cvtps_pd(_mm_sub_ps(cxf, vxf));
                const __m256d ty = _mm256_cvtps_pd(_mm_add_ps(cyf, vyf));
                StorePixels4(&b.stick[0][i], _mm256_mul_pd(tx, sx));
                StorePixels4(&b.stick[1][i], _mm256_mul_pd(ty, sy));
                StorePixels4(&b.stick[2][i],
                             _mm256_mul_pd(_mm256_add_pd(tx, _mm256_mul_pd(two, vx)), sx));
                StorePixels4(&b.stick[3][i],
                             _mm256_mul_pd(_mm256_sub_pd(ty, _mm256_mul_pd(two, vy)), sy));
            } else if constexpr (kDash) {
                StorePixels4(&b.stick[0][i], _mm256_mul_pd(cx, sx));
                StorePixels4(&b.stick[2][i],
                             _mm256_mul_pd(_mm256_cvtps_pd(_mm_add_ps(cxf, vxf)), sx));
                StorePixels4(&b.stick[3][i],
                             _mm256_mul_pd(_mm256_cvtps_pd(_mm_sub_ps(cyf, vyf)), sy));
            } else if constexpr (kTail) {
                StorePixels4(&b.stick[0][i], _mm256_mul_pd(cx, sx));
                StorePixels4(&b.stick[2][i],
                             _mm256_mul_pd(_mm256_cvtps_pd(_mm_sub_ps(cxf, vxf)), sx));
                StorePixels4(&b.stick[3][i],
                             _mm256_mul_pd(_mm256_cvtps_pd(_mm_add_ps(cyf, vyf)), sy));
            }
            if constexpr (kDot) {
                StorePixels4(&b.dot[0][i], _mm256_mul_pd(_mm256_add_pd(cx, vx), sx));
                StorePixels4(&b.dot[1][i], _mm256_mul_pd(_mm256_sub_pd(cyy, vy), sy));
            }
            if constexpr (kCross) {
                const __m256d qx = _mm256_cvtps_pd(_mm_add_ps(cxf, vyf));
                const __m256d qy = _mm256_cvtps_pd(_mm_add_ps(cyf, vxf));
                StorePixels4(&b.cross[0][i], _mm256_mul_pd(qx, sx));
                StorePixels4(&b.cross[1][i], _mm256_mul_pd(qy, sy));
                StorePixels4(&b.cross[2][i],
                             _mm256_mul_pd(_mm256_sub_pd(qx, _mm256_mul_pd(two, vy)), sx));
                StorePixels4(&b.cross[3][i],
                             _mm256_mul_pd(_mm256_sub_pd(qy, _mm256_mul_pd(two, vx)), sy));
            }
        }
        if (i < count) {
            CellPoints<kDash, kTail, kDot, kCross>(cy, cells, col0, i, count, b);
        }
        Range8 xs{_mm256_set1_epi32(INT_MAX), _mm256_set1_epi32(INT_MIN)};
        Range8 ys = xs;
        int j = 0;
        for (; j + 8 <= count; j += 8) {
            if constexpr (kDash || kTail) {
                Take8(&b.stick[0][j], xs);
                Take8(&b.stick[2][j], xs);
                Take8(&b.stick[3][j], ys);
            }
            if constexpr (kDash && kTail) {
                Take8(&b.stick[1][j], ys);
            }
            if constexpr (kDot) {
                Take8(&b.dot[0][j], xs);
                Take8(&b.dot[1][j], ys);
            }
            if constexpr (kCross) {
                Take8(&b.cross[0][j], xs);
                Take8(&b.cross[1][j], ys);
                Take8(&b.cross[2][j], xs);
                Take8(&b.cross[3][j], ys);
            }
        }
        int minX = 0;
        int maxX = 0;
        BlockRows rows;
        Reduce8(xs, minX, maxX);
        Reduce8(ys, rows.minY, rows.maxY);
        if (j < count) {
            WidenRange<kDash, kTail, kDot, kCross>(b, j, count, minX, maxX, rows.minY,
                                                   rows.maxY);
        }
        if (minX == INT_MIN || rows.minY == INT_MIN) {
            CellPoints<kDash, kTail, kDot, kCross>(cy, cells, col0, 0, count, b);
            return RowsOf<kDash, kTail, kDot, kCross>(b, count);
        }
        rows.interior = IsInterior(minX, rows.minY, maxX, rows.maxY);
        return rows;
    }
#endif

    // The glyphs' coordinates of a block with the painter's kind of arithmetic, and what is
    // known of the rows they span.
    template <bool kDash, bool kTail, bool kDot, bool kCross>
    BlockRows BlockPoints(double cy, const Spinner* cells, int32_t col0, int count,
                          GlyphBlock& b) const
    {
#if defined(TORVELLE_AVX2_POINTS)
        if (m_math == PointMath::Avx2) {
            return AvxPoints<kDash, kTail, kDot, kCross>(cy, cells, col0, count, b);
        }
#endif
#if defined(__SSE2__)
        if (m_math == PointMath::Sse2) {
            SsePoints<kDash, kTail, kDot, kCross>(cy, cells, col0, count, b);
            return RowsOf<kDash, kTail, kDot, kCross>(b, count);
        }
#endif
        CellPoints<kDash, kTail, kDot, kCross>(cy, cells, col0, 0, count, b);
        return RowsOf<kDash, kTail, kDot, kCross>(b, count);
    }

    // What BlockPoints tells of a block whose points are worked out, one cell at a time.
    template <bool kDash, bool kTail, bool kDot, bool kCross>
    BlockRows RowsOf(const GlyphBlock& b, int count) const
    {
        int minX = INT_MAX;
        int maxX = INT_MIN;
        BlockRows rows;
        WidenRange<kDash, kTail, kDot, kCross>(b, 0, count, minX, maxX, rows.minY, rows.maxY);
        rows.interior = IsInterior(minX, rows.minY, maxX, rows.maxY);
        return rows;
    }

    // kInterior: both end points are known to lie inside the band.
    template <bool kInterior = false>
    void Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const
    {
        y0 -= m_top;
        y1 -= m_top;
        if (kInterior || (IsInside64(m_band, x0, y0) && IsInside64(m_band, x1, y1))) {
            if (!m_short->Draw(m_band.pixels + y0 * m_band.stride + x0, x1 - x0, y1 - y0,
                               kBlack)) {
                DrawInsideLine(m_band, static_cast<int>(x0), static_cast<int>(y0),
                               static_cast<int>(x1), static_cast<int>(y1), kBlack);
            }
        } else if (!((y0 < 0 && y1 < 0) || (y0 >= m_band.height && y1 >= m_band.height))) {
            DrawLine64(m_band, x0, y0, x1, y1, kBlack);
        }
    }

    // The plus of five pixels, set directly when it lies inside the band; the rare Dot at an
    // edge goes out of line, so that the common one stays in the row's loop.
    // kInterior: the plus is known to lie inside the band.
    template <bool kInterior = false>
    [[gnu::always_inline]] void DotAt(int l, int m) const
    {
        const int64_t v = int64_t{m} - m_top;
        if (kInterior || (l > 0 && l < m_band.width - 1 && v > 0 && v < m_band.height - 1))
            [[likely]] {
            SetPlus(m_band.pixels + v * m_band.stride + l, m_band.stride);
        } else {
            DotAtEdge(l, m);
        }
    }

    [[gnu::noinline]] void DotAtEdge(int l, int m) const
    {
        Line(Offset(l, 1), m, Offset(l, -2), m);
        Line(l, Offset(m, 1), l, Offset(m, -2));
    }

    // Whether the frame is to end early (it will not be shown).
    bool Stopped() const { return m_stop != nullptr && m_stop->load(std::memory_order_relaxed); }

    const std::atomic<bool>* m_stop;
    const SpinnerGrid& m_grid;
    double m_sx;
    double m_sy;
    PixelView m_band;
    const ShortLineOffsets* m_short = nullptr;  // in the copy that draws
    FieldRows* m_field = nullptr;               // while Paint runs on the field
    bool m_planned = false;                     // in the copy that draws: blocks are planned
    int m_top;
    PointMath m_math;
    bool m_onField = false;
    int m_fieldWidth = 0;
    int m_fieldHeight = 0;
    bool m_dash;
    bool m_tail;
    bool m_dot;
    bool m_cross;
};

// From this many cells on a frame takes the block walk: on a 2-core VM 200 x 200 drew 1.27 times
// as fast with it, the 11 x 11 start-up field no faster.
constexpr int64_t kBlockCells = 10000;
// From this many cells on, and with two cores, the frame is also cut into two bands: handing work
// to the worker costs tens of microseconds, which only dense fields earn back. 1000 x 1000 on
// 1920 x 1080 drew 4 to 6 times as fast as the plain walk, about 1.5 times as fast as the same
// walk on one thread.
constexpr int64_t kBandedCells = 250000;
// Bands thinner than this are not worth a thread either.
constexpr int kBandedRows = 64;

// The two bands of DrawCellsBanded, split at frame row `split`. Each draws the rows whose
// centres it holds, then the other band's rows that reach into it: they are known once the other
// band has drawn them. Out of line, so that only a frame of two bands takes the stack for their
// tables.
[[gnu::noinline]] void PaintTwoBands(const BandPainter& first, const BandPainter& second,
                                     int32_t down, int split)
{
    const int32_t firstRowAbove = first.FirstRowAbove(split);
    BandReach firstReach(firstRowAbove, down);
    BandReach secondReach(0, firstRowAbove);
    RunCallsSideBySide([&] { first.Paint(firstRowAbove, down, &firstReach); },
                       [&] { second.Paint(0, firstRowAbove, &secondReach); });
    RunCallsSideBySide([&] { first.PaintReaching(secondReach); },
                       [&] { second.PaintReaching(firstReach); });
}

}  // namespace

void DrawCellsBanded(MemoryDC& dc, const SpinnerGrid& grid, const SpinParamBlock& params,
                     int width, int height, int bands, PointMath math, Backdrop backdrop,
                     const std::atomic<bool>* stop) noexcept
{
    const int32_t across = grid.across;
    const int32_t down = grid.down;
    const PixelView view = dc.Target();
    const bool cells = across > 0 && down > 0 && grid.CellCount() > 0;
    const double sx = cells ? static_cast<float>(static_cast<double>(width) / across) : 0.0;
    const double sy = cells ? static_cast<float>(static_cast<double>(height) / down) : 0.0;
    if (!cells || view.pixels == nullptr || !(sy > 0.0) || !std::isfinite(sy) ||
        view.width <= 0 || view.height <= 0) {
        // Nothing to walk, or a frame the row test cannot take (it needs a positive finite row
        // scale): the backdrop, then the plain walk.
        if (backdrop == Backdrop::Field) {
            dc.Rectangle(0, 0, width, height);
        }
        if (cells) {
            DrawCellsPlain(dc, grid, params, width, height, stop);
        }
        return;
    }
    math = ResolvePointMath(math);
    const int split = bands >= 2 && view.height >= 2 ? view.height / 2 : view.height;
    const PixelView upper{view.pixels, view.width, split, view.stride};
    BandPainter first(grid, params, sx, sy, upper, 0, math, stop);
    if (backdrop == Backdrop::Field) {
        first.PaintOnField(width, height);
    }
    if (split < view.height) {
        const PixelView lower{view.pixels + split * view.stride, view.width, view.height - split,
                              view.stride};
        BandPainter second(grid, params, sx, sy, lower, split, math, stop);
        if (backdrop == Backdrop::Field) {
            second.PaintOnField(width, height);
        }
        PaintTwoBands(first, second, down, split);
    } else {
        first.Paint(0, down, nullptr);
    }
    int lastX = 0;
    int lastY = 0;
    if (first.LastPosition(lastX, lastY)) {
        dc.MoveTo(lastX, lastY);
    }
}

namespace {

// How DrawCells and DrawFrame walk a grid of `cells` cells into `dc`: 0 for the plain walk,
// otherwise the number of bands.
int BandsFor(const MemoryDC& dc, int64_t cells)
{
    if (cells < kBlockCells) {
        return 0;
    }
    return cells >= kBandedCells && dc.Target().height >= 2 * kBandedRows && HasSecondCore() ? 2
                                                                                          : 1;
}

int64_t CellsOf(const SpinnerGrid& grid)
{
    return grid.across > 0 && grid.down > 0 ? grid.CellCount() : 0;
}

}  // namespace

void DrawCells(MemoryDC& dc, const SpinnerGrid& grid, const SpinParamBlock& params, int width,
               int height) noexcept
{
    const int bands = BandsFor(dc, CellsOf(grid));
    if (bands == 0) {
        DrawCellsPlain(dc, grid, params, width, height);
    } else {
        DrawCellsBanded(dc, grid, params, width, height, bands);
    }
}

void DrawFrame(MemoryDC& dc, const SpinnerGrid& grid, const SpinParamBlock& params, int width,
               int height, const DrawStop* stop) noexcept
{
    const int bands = BandsFor(dc, CellsOf(grid));
    if (bands == 0) {
        dc.Rectangle(0, 0, width, height);
        DrawCellsPlain(dc, grid, params, width, height, stop);
    } else {
        DrawCellsBanded(dc, grid, params, width, height, bands, PointMath::Fastest,
                        Backdrop::Field, stop);
    }
}
