#include "ui/rect.h"

namespace {

// round(value * numerator / denominator) with halves away from zero, in integers.
int ScaleRounded(int value, int numerator, int denominator)
{
    const long long scaled = static_cast<long long>(value) * numerator * 2;
    const long long twice = scaled >= 0 ? (scaled + denominator) : (scaled - denominator);
    return static_cast<int>(twice / (2LL * denominator));
}

}  // namespace

int DialogUnitsToPixelsX(int x) { return ScaleRounded(x, 6, 4); }

int DialogUnitsToPixelsY(int y) { return ScaleRounded(y, 13, 8); }

Rect DialogUnitsToPixels(int x, int y, int width, int height)
{
    return Rect{DialogUnitsToPixelsX(x), DialogUnitsToPixelsY(y), DialogUnitsToPixelsX(x + width),
                DialogUnitsToPixelsY(y + height)};
}
