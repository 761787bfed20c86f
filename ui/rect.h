#pragma once

// A rectangle in pixels: left and top inside, right and bottom one past the last pixel.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// Dialog units become pixels with the fixed base units 6 x 13: x -> round(x * 6 / 4),
// y -> round(y * 13 / 8), halves away from zero.
int DialogUnitsToPixelsX(int x);
int DialogUnitsToPixelsY(int y);

// A template rectangle (x, y, width, height in dialog units) in pixels, edge by edge.
Rect DialogUnitsToPixels(int x, int y, int width, int height);
