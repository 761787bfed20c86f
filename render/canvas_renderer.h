#pragma once

#include "field/spin_params.h"
#include "field/spinner_grid.h"
#include "render/pixel_surface.h"

// Draws every cell's glyphs (stick, Dot, Cross as the flags select) into `dc` for a canvas of
// width x height pixels. A grid without a positive across and down draws nothing.
void DrawCells(MemoryDC& dc, const SpinnerGrid& grid, const SpinParamBlock& params, int width,
               int height);

// Converts a coordinate product to a pixel: truncation toward zero, saturating at the ends of
// the 32-bit range, NaN to 0.
int TruncToPixel(double value);
