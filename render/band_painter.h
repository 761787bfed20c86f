#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>

#include "field/spin_params.h"
#include "field/spinner_grid.h"
#include "render/canvas_renderer.h"
#include "render/pixel_surface.h"

class FieldRows;
class ShortLineOffsets;
struct BlockPlan;
struct GlyphBlock;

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

// The glyph walk of the banded drawing: every cell of the rows it is given, with the coordinate
// arithmetic of DrawCellsPlain, drawn into one band of rows [top, top + band.height) of the
// frame. `band` starts at the band's first row; lines are moved up by `top` and clipped to it
// by the exact clipper, so every band sets exactly the frame's pixels that fall into it.
class BandPainter {
public:
    // `math` is one the machine has, never Fastest.
    BandPainter(const SpinnerGrid& grid, const SpinParamBlock& params, double sx, double sy,
                PixelView band, int top, PointMath math, const std::atomic<bool>* stop = nullptr);

    // Fills the band's rows of the field of width x height first, while they are at hand.
    void PaintOnField(int width, int height);

    // Draws the glyphs of rows [rowBegin, rowEnd), the rows this band owns, and notes in
    // `reach`, when there is one, the frame rows each of them can set pixels in. On the field,
    // the band's rows are filled first, each just before the first glyph that reaches it.
    void Paint(int32_t rowBegin, int32_t rowEnd, BandReach* reach) const;

    // Draws the glyphs of the other bands' rows, drawn there already, that their reaches say
    // reach into this band, whose rows are filled: every reach but reaches[own], this band's.
    void PaintReaching(std::span<const BandReach* const> reaches, int own) const;

    // The first row whose centre lies above frame row `split`: rows before it have their
    // centres at or below it (the rows run up the frame).
    int32_t FirstRowAbove(int split) const;

    // Draws the glyphs of `row` and gives the frame rows they can set pixels in.
    RowSpan PaintRowAt(int32_t row) const;

    // The end of the last line the plain walk draws: the last glyph of the last cell.
    bool LastPosition(int& x, int& y) const;

private:
    // The painter that draws: a copy on the caller's stack, which the pixel stores cannot be
    // taken to change, so that the scales, sizes and flags stay in registers, with the short
    // lines' table, which its blocks are planned and drawn with.
    BandPainter Drawing(const ShortLineOffsets& shortLines) const;

    // A coordinate as a pixel column or row.
    int X(double x) const;
    int Y(double y) const;

    // The centre of the cells of `row`, rounded to float like the plain walk's.
    double CentreY(int32_t row) const;

    // The glyph flags are template arguments, so that the loop over a row carries no tests of
    // them.
    template <class LineSink, class DotSink>
    RowSpan PaintRow(double cy, const Spinner* cells, LineSink&& line, DotSink&& dot,
                     int32_t firstCol = 0) const;

    // The pixels of a planned block: the same pixels as DrawBlock sets for it.
    template <bool kDash, bool kTail, bool kDot, bool kCross>
    void DrawPlanned(const BlockPlan& plan, int count) const;

    // The sinks are told, as a std::bool_constant, whether the points are known to lie in the
    // band's interior (see IsInteriorOf), where the bounds tests of Line and DotAt always pass.
    template <bool kDash, bool kTail, bool kDot, bool kCross, class LineSink, class DotSink>
    RowSpan PaintRowOf(double cy, const Spinner* cells, LineSink& line, DotSink& dot,
                       int32_t firstCol) const;

    template <bool kDash, bool kTail, bool kDot, bool kCross, class LineSink, class DotSink,
              class Interior>
    static void DrawBlock(const GlyphBlock& block, int count, int centreY, LineSink& line,
                          DotSink& dot, Interior interior);

    // kInterior: both end points are known to lie inside the band.
    template <bool kInterior = false>
    void Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const;

    // The plus of five pixels, set directly when it lies inside the band; the rare Dot at an
    // edge goes out of line, so that the common one stays in the row's loop.
    // kInterior: the plus is known to lie inside the band.
    template <bool kInterior = false>
    [[gnu::always_inline]] inline void DotAt(int l, int m) const;

    [[gnu::noinline]] void DotAtEdge(int l, int m) const;

    // Whether the frame is to end early (it will not be shown).
    bool Stopped() const;

    const std::atomic<bool>* m_stop;
    const SpinnerGrid& m_grid;
    double m_sx;
    double m_sy;
    PixelView m_band;
    const ShortLineOffsets* m_short = nullptr;  // in the copy that draws, which plans blocks
    FieldRows* m_field = nullptr;               // while Paint runs on the field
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
