#include "render/back_buffer.h"

#include <cmath>
#include <new>
#include <utility>

#include "render/canvas_renderer.h"

BackBuffer::~BackBuffer() { (void)SettleDrawing(std::chrono::milliseconds(0)); }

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

void BackBuffer::Rebuild(int canvasLeft, int canvasTop, int canvasWidth, int canvasHeight)
{
    // The size in device pixels, from the edges; the bitmap refuses a size it cannot hold.
    const auto DeviceEdge = [this](double edge) { return std::round(edge * m_pixelScale); };
    const double left = canvasLeft;
    const double top = canvasTop;
    const double width = DeviceEdge(left + canvasWidth) - DeviceEdge(left);
    const double height = DeviceEdge(top + canvasHeight) - DeviceEdge(top);
    // A frame drawn ahead at the old size is dropped with its bitmap.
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
    // Where frames have been drawn ahead, the frame goes into the second bitmap: the one last
    // shown, which the host may read until its turn ends, stays whole.
    if (!m_aheadPending && m_pAheadBitmap && m_pAheadBitmap->Width() == m_pBitmap->Width() &&
        m_pAheadBitmap->Height() == m_pBitmap->Height()) {
        std::swap(m_pMemDC, m_pAheadDC);
        std::swap(m_pBitmap, m_pAheadBitmap);
    }
    m_pMemDC->SelectBitmap(m_pBitmap.get());
    // The buffer keeps the size it was made with until the next rebuild.
    const int width = m_pBitmap->Width();
    const int height = m_pBitmap->Height();
    DrawFrame(*m_pMemDC, grid, params, width, height);
    return m_pBitmap.get();
}

bool BackBuffer::StartDraw(const SpinnerGrid& grid, const SpinParamBlock& params,
                           SideJob* first)
{
    if (!HasPixels() || !m_pMemDC || m_aheadPending) {
        return false;
    }
    if (!m_aheadThread) {
        // Made once; without it (no thread or no memory to be had) frames are drawn by Draw.
        m_aheadThread.reset(new (std::nothrow) WorkerThread);
    }
    if (!m_aheadThread || !m_aheadThread->HasThread()) {
        return false;
    }
    const int width = m_pBitmap->Width();
    const int height = m_pBitmap->Height();
    if (!m_pAheadBitmap || m_pAheadBitmap->Width() != width ||
        m_pAheadBitmap->Height() != height) {
        auto bitmap = std::make_unique<PixelBitmap>();
        if (!bitmap->Create(width, height)) {
            return false;
        }
        m_pAheadBitmap = std::move(bitmap);
        m_pAheadDC = std::make_unique<MemoryDC>();
        m_pAheadDC->Create();
    }
    m_pAheadDC->SelectBitmap(m_pAheadBitmap.get());
    m_aheadJob.dc = m_pAheadDC.get();
    m_aheadJob.grid = &grid;
    m_aheadJob.params = params;
    m_aheadJob.stop = &m_stopAhead;
    m_aheadJob.SetFirst(first);
    m_aheadPending = true;
    m_aheadThread->Start(&m_aheadJob);
    return true;
}

void BackBuffer::AheadJob::Run()
{
    // Set before the job was started, and changed by nobody else until it is done.
    if (m_first != nullptr) {
        m_first->Run();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_first = nullptr;
        }
        m_firstDone.notify_all();
    }
    const PixelView target = dc->Target();
    DrawFrame(*dc, *grid, params, target.width, target.height, stop);
}

void BackBuffer::AheadJob::SetFirst(SideJob* work)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_first = work;
}

void BackBuffer::AheadJob::WaitForFirst()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_firstDone.wait(lock, [this] { return m_first == nullptr; });
}

void BackBuffer::WaitForFirst()
{
    if (m_aheadPending) {
        m_aheadJob.WaitForFirst();
    }
}

void BackBuffer::WaitForDrawing()
{
    if (m_aheadPending) {
        m_aheadThread->Wait();
    }
}

bool BackBuffer::IsDrawing() const
{
    return m_aheadPending && !m_aheadThread->WaitFor(std::chrono::milliseconds(0));
}

bool BackBuffer::SettleDrawing(std::chrono::milliseconds patience)
{
    if (!m_aheadPending || m_aheadThread->WaitFor(patience)) {
        return true;
    }
    m_stopAhead.store(true, std::memory_order_relaxed);
    m_aheadThread->Wait();
    m_stopAhead.store(false, std::memory_order_relaxed);
    m_aheadPending = false;
    return false;
}

const PixelBitmap* BackBuffer::TakeDrawn()
{
    if (!m_aheadPending) {
        return nullptr;
    }
    m_aheadThread->Wait();
    m_aheadPending = false;
    std::swap(m_pMemDC, m_pAheadDC);
    std::swap(m_pBitmap, m_pAheadBitmap);
    return m_pBitmap.get();
}

void BackBuffer::Release()
{
    (void)SettleDrawing(std::chrono::milliseconds(0));
    m_aheadPending = false;
    m_pAheadDC.reset();
    m_pAheadBitmap.reset();
    m_pMemDC.reset();
    m_pBitmap.reset();
}
