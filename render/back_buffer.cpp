#include "render/back_buffer.h"

#include <cmath>

#include "render/canvas_renderer.h"

void BackBuffer::SetPixelScale(double scale)
{
    if (!(scale >= 1.0)) {
        scale = 1.0;
    }
    if (scale > kMaxPixelScale) {
        scale = kMaxPixelScale;
    }
    if (scale != m_pixelScale) {
        m_pixelScale = scale;
        m_rebuildBuffer = true;
    }
}

void BackBuffer::Rebuild(int canvasWidth, int canvasHeight)
{
    // The size in device pixels; the bitmap refuses a size it cannot hold.
    const double width = std::round(canvasWidth * m_pixelScale);
    const double height = std::round(canvasHeight * m_pixelScale);
    Release();
    m_pMemDC = std::make_unique<MemoryDC>();
    m_pBitmap = std::make_unique<PixelBitmap>();
    m_pMemDC->Create();
    if (width > 0 && height > 0 && width < 1e9 && height < 1e9) {
        m_pBitmap->Create(static_cast<int>(width), static_cast<int>(height));
    }
    m_rebuildBuffer = false;
}

const PixelBitmap* BackBuffer::Draw(const SpinnerGrid& grid, const SpinParamBlock& params)
{
    if (!HasPixels() || !m_pMemDC) {
        return nullptr;
    }
    m_pMemDC->SelectBitmap(m_pBitmap.get());
    // The buffer keeps the size it was made with until the next rebuild.
    const int width = m_pBitmap->Width();
    const int height = m_pBitmap->Height();
    DrawFrame(*m_pMemDC, grid, params, width, height);
    return m_pBitmap.get();
}

void BackBuffer::Release()
{
    m_pMemDC.reset();
    m_pBitmap.reset();
}
