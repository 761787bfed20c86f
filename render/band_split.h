#pragma once

#include <cstdint>

#include "render/pixel_surface.h"

// How DrawCells and DrawFrame walk a grid of `cells` cells into `dc`: 0 for the plain walk,
// otherwise the number of bands DrawCellsBanded cuts the frame into.
int BandsFor(const MemoryDC& dc, int64_t cells);
