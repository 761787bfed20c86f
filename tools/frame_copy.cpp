#include "tools/frame_copy.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tools/side_worker.h"

namespace {

// From this many pixels on (a frame of about 1400 x 750) the copy is shared with the program's
// helpers: one thread is held by the memory's speed. The rows are cut into pieces that any of the
// threads takes, so that a thread whose core another program has holds the copy back by one
// piece.
constexpr int64_t kSplitPixels = int64_t{1} << 20;
constexpr int kPieces = 8;

void CopyRows(const uint32_t* from, ptrdiff_t fromStride, uint32_t* to, ptrdiff_t toStride,
              int width, int rowBegin, int rowEnd, bool stream)
{
    const auto bytes = static_cast<size_t>(width) * sizeof(uint32_t);
    for (int row = rowBegin; row < rowEnd; ++row) {
        const uint32_t* source = from + row * fromStride;
        uint32_t* target = to + row * toStride;
#if defined(__SSE2__)
        if (stream) {
            int x = 0;
            // Single pixels up to the first 16-byte boundary of the target, then four at a
            // time, then the rest.
            for (; x < width && (reinterpret_cast<uintptr_t>(target + x) & 15) != 0; ++x) {
                target[x] = source[x];
            }
            for (; x + 4 <= width; x += 4) {
                _mm_stream_si128(reinterpret_cast<__m128i*>(target + x),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x)));
            }
            for (; x < width; ++x) {
                target[x] = source[x];
            }
            continue;
        }
#endif
        std::memcpy(target, source, bytes);
    }
#if defined(__SSE2__)
    if (stream) {
        // The streamed writes are done before the helper or the caller goes on.
        _mm_sfence();
    }
#endif
}

}  // namespace

void CopyFrameRows(const uint32_t* from, ptrdiff_t fromStride, uint32_t* to, ptrdiff_t toStride,
                   int width, int height) noexcept
{
    if (width <= 0 || height <= 0) {
        return;
    }
    if (int64_t{width} * height < kSplitPixels || height < 2) {
        CopyRows(from, fromStride, to, toStride, width, 0, height, false);
        return;
    }
    const int pieces = std::min(kPieces, height);
    const auto rowOf = [height, pieces](int piece) {
        return static_cast<int>(int64_t{height} * piece / pieces);
    };
    RunCallShared(pieces, [&](int piece) {
        CopyRows(from, fromStride, to, toStride, width, rowOf(piece), rowOf(piece + 1), true);
    });
}
