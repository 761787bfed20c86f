// The coordinate arithmetic one cell at a time, for every machine.

#include "render/point_kernels.h"

template <bool kDash, bool kTail, bool kDot, bool kCross>
BlockRows ScalarPoints(const PointBand& band, double cy, const Spinner* cells, int32_t col0,
                       int count, GlyphBlock& b)
{
    CellPoints<kDash, kTail, kDot, kCross>(band, cy, cells, col0, 0, count, b);
    return RowsOf<kDash, kTail, kDot, kCross>(band, b, count);
}

template <bool kDash, bool kTail, bool kDot, bool kCross>
bool ScalarPlanBlock(const PointBand& band, const GlyphBlock& b, int count, int centreY,
                     BlockPlan& plan)
{
    return PlanCells<kDash, kTail, kDot, kCross>(band, b, 0, count, centreY, plan);
}

#define TORVELLE_SCALAR_POINTS(kDash, kTail, kDot, kCross)                                   \
    template BlockRows ScalarPoints<kDash, kTail, kDot, kCross>(                              \
        const PointBand&, double, const Spinner*, int32_t, int, GlyphBlock&);                \
    template bool ScalarPlanBlock<kDash, kTail, kDot, kCross>(const PointBand&,              \
                                                              const GlyphBlock&, int, int,   \
                                                              BlockPlan&);
TORVELLE_EACH_GLYPH_SET(TORVELLE_SCALAR_POINTS)
