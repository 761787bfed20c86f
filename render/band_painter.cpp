#include "render/band_painter.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <type_traits>

#include "render/glyph_pixels.h"
#include "render/glyph_points.h"
#include "render/line_raster.h"
#include "render/point_kernels.h"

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

BandPainter::BandPainter(const SpinnerGrid& grid, const SpinParamBlock& params, double sx,
                         double sy, PixelView band, int top, PointMath math,
                         const std::atomic<bool>* stop)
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

void BandPainter::PaintOnField(int width, int height)
{
    m_fieldWidth = width;
    m_fieldHeight = height;
    m_onField = true;
}

void BandPainter::Paint(int32_t rowBegin, int32_t rowEnd, BandReach* reach) const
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

void BandPainter::PaintReaching(std::span<const BandReach* const> reaches, int own) const
{
    const ShortLineOffsets shortLines(m_band.stride);
    const BandPainter local = Drawing(shortLines);
    for (size_t other = 0; other < reaches.size(); ++other) {
        if (static_cast<int>(other) == own) {
            continue;
        }
        reaches[other]->ForEachReaching(m_top, int64_t{m_top} + m_band.height,
                                        [this, &local](int32_t row) {
                                            if (!Stopped()) {
                                                local.PaintRowAt(row);
                                            }
                                        });
    }
}

int32_t BandPainter::FirstRowAbove(int split) const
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

RowSpan BandPainter::PaintRowAt(int32_t row) const
{
    const Spinner* cells = m_grid.cells.get() + int64_t{row} * m_grid.across;
    return PaintRow(
        CentreY(row), cells,
        [this](int64_t x0, int64_t y0, int64_t x1, int64_t y1, auto interior) {
            Line<interior>(x0, y0, x1, y1);
        },
        [this](int l, int m, auto interior) { DotAt<interior>(l, m); });
}

bool BandPainter::LastPosition(int& x, int& y) const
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

BandPainter BandPainter::Drawing(const ShortLineOffsets& shortLines) const
{
    BandPainter local(*this);
    local.m_short = &shortLines;
    return local;
}

int BandPainter::X(double x) const
{
    return Trunc(x * m_sx);
}

int BandPainter::Y(double y) const
{
    return Trunc(y * m_sy);
}

double BandPainter::CentreY(int32_t row) const
{
    return static_cast<float>(static_cast<double>(m_grid.down - row) - 0.5);
}

template <class LineSink, class DotSink>
RowSpan BandPainter::PaintRow(double cy, const Spinner* cells, LineSink&& line, DotSink&& dot,
                              int32_t firstCol) const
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

template <bool kDash, bool kTail, bool kDot, bool kCross>
void BandPainter::DrawPlanned(const BlockPlan& plan, int count) const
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

template <bool kDash, bool kTail, bool kDot, bool kCross, class LineSink, class DotSink>
RowSpan BandPainter::PaintRowOf(double cy, const Spinner* cells, LineSink& line, DotSink& dot,
                                int32_t firstCol) const
{
    const PointBand at{m_sx, m_sy, m_band, m_top};
    const int centreY = Y(cy);
    // A dash or a tail alone starts at the row's centre, which the blocks do not hold.
    const bool centreInterior = kDash == kTail || IsInteriorOf(at, 1, centreY, 1, centreY);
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
            BlockPoints<kDash, kTail, kDot, kCross>(m_math, at, cy, first, col, count, block);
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
            if (m_short != nullptr &&
                PlanBlock<kDash, kTail, kDot, kCross>(m_math, at, block, count, centreY, plan)) {
                DrawPlanned<kDash, kTail, kDot, kCross>(plan, count);
                continue;
            }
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
void BandPainter::DrawBlock(const GlyphBlock& block, int count, int centreY, LineSink& line,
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

template <bool kInterior>
void BandPainter::Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const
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

template <bool kInterior>
void BandPainter::DotAt(int l, int m) const
{
    const int64_t v = int64_t{m} - m_top;
    if (kInterior || (l > 0 && l < m_band.width - 1 && v > 0 && v < m_band.height - 1))
        [[likely]] {
        SetPlus(m_band.pixels + v * m_band.stride + l, m_band.stride);
    } else {
        DotAtEdge(l, m);
    }
}

void BandPainter::DotAtEdge(int l, int m) const
{
    Line(Offset(l, 1), m, Offset(l, -2), m);
    Line(l, Offset(m, 1), l, Offset(m, -2));
}

bool BandPainter::Stopped() const
{
    return m_stop != nullptr && m_stop->load(std::memory_order_relaxed);
}
