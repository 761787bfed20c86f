#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The frame's two colours as pixels of the display: 0xFFRRGGBB, opaque, the words Qt's RGB32
// images hold. Both are greys, so on a little-endian machine their bytes are also R, G, B, A,
// what a browser's canvas takes: the page shows a frame as it is drawn.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
static_assert(((kWhite >> 16) & 0xFFu) == (kWhite & 0xFFu) &&
                  ((kBlack >> 16) & 0xFFu) == (kBlack & 0xFFu),
              "a colour whose red and blue differ needs its bytes turned for the browser");

// A window onto 32-bit pixels held elsewhere: width x height pixels, the first pixel of row y at
// pixels + y * stride. The line routine works on views so that it can draw into a part of a
// larger buffer (tests surround a view with guard pixels).
struct PixelView {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    ptrdiff_t stride = 0;
};

// A 32-bit pixel buffer (0xFFRRGGBB), rows top to bottom, no padding.
class PixelBitmap {
public:
    // The largest number of pixels a bitmap holds (1 GiB of pixels); larger sizes are refused.
    static constexpr int64_t kMaxPixels = int64_t{1} << 28;

    // Allocates width x height pixels; a non-positive size or a failed allocation leaves the
    // bitmap without pixels and returns false.
    bool Create(int width, int height) noexcept;
    bool IsCreated() const { return m_pixels != nullptr; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    uint32_t* Pixels() { return m_pixels.get(); }
    const uint32_t* Pixels() const { return m_pixels.get(); }
    uint32_t At(int x, int y) const { return m_pixels[static_cast<size_t>(y) * m_width + x]; }
    PixelView View() { return PixelView{m_pixels.get(), m_width, m_height, m_width}; }

private:
    std::unique_ptr<uint32_t[]> m_pixels;
    int m_width = 0;
    int m_height = 0;
};

// A drawing context over a selected bitmap: black one-pixel pen, white brush, a current
// position. Before Create, and without a selected bitmap that has pixels, Rectangle and LineTo
// draw nothing (LineTo still moves the current position).
// What MemoryDC::Rectangle draws, into a view: columns left..right-1 and rows top..bottom-1
// filled with white and outlined black, clipped to the view. Drawn into a view that starts at
// row r of a bitmap with top and bottom moved up by r, it sets exactly the rows of the whole
// rectangle that fall into the view.
void FillRectangle(PixelView view, int left, int top, int right, int bottom) noexcept;

class MemoryDC {
public:
    // Gives the object its drawing context; before that it counts as unmade.
    void Create() { m_created = true; }
    bool IsCreated() const { return m_created; }

    void SelectBitmap(PixelBitmap* bitmap) { m_bitmap = bitmap; }

    // The pixels that drawing lands in: the selected bitmap's, or an empty view (no pixels) when
    // the context is unmade or no bitmap with pixels is selected.
    PixelView Target() const
    {
        return m_created && m_bitmap != nullptr ? m_bitmap->View() : PixelView{};
    }

    // Fills columns left..right-1 and rows top..bottom-1 with white and outlines them black,
    // clipped to the bitmap. A rectangle with right <= left or bottom <= top draws nothing.
    void Rectangle(int left, int top, int right, int bottom) noexcept;
    void MoveTo(int x, int y) noexcept;
    // A line from the current position up to, not including, (x, y); (x, y) becomes the
    // current position. Pixels outside the bitmap are clipped.
    void LineTo(int x, int y) noexcept;

private:
    PixelBitmap* m_bitmap = nullptr;
    bool m_created = false;
    int m_x = 0;
    int m_y = 0;
};
