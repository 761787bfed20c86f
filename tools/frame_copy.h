#pragma once

#include <cstddef>
#include <cstdint>

// Copies `height` rows of `width` pixels of a finished frame to where a host shows it; each
// buffer has its own stride in pixels. Gives the bytes of a memcpy of every row. A big frame's
// rows are shared with the program's helpers, and its writes go to memory past the caches: what
// a host shows is read next by the display server, not by this process. Allocates nothing.
void CopyFrameRows(const uint32_t* from, ptrdiff_t fromStride, uint32_t* to, ptrdiff_t toStride,
                   int width, int height) noexcept;
