#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "field/spin_params.h"
#include "field/spinner_grid.h"
#include "render/canvas_renderer.h"
#include "render/pixel_surface.h"
#include "tools/side_worker.h"

// The canvas's back buffer: the bitmap a frame is drawn into, its drawing context, and the
// scale it is made at. It is made at the canvas's size in device pixels, so that lines stay one
// device pixel wide, and kept until something marks it for a rebuild.
class BackBuffer {
public:
    // The largest scale the buffer follows.
    static constexpr double kMaxPixelScale = 8.0;
    // Fields of this many cells or more may be drawn ahead (StartDraw): on a big canvas their
    // drawing takes a millisecond or more, which the pump's pause can hide. 100 x 100 cells at
    // 1920 x 1080 came at 72 frames a second instead of 62, 200 x 200 at 73 instead of 52.
    static constexpr int64_t kAheadCells = 10000;

    BackBuffer() = default;
    ~BackBuffer();
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;

    // Device pixels per program pixel, clamped to 1..kMaxPixelScale (anything else, NaN
    // included, counts as 1). A change marks the buffer for a rebuild.
    void SetPixelScale(double scale);
    double PixelScale() const { return m_pixelScale; }

    // Marks the buffer to be made anew before the next frame.
    void MarkForRebuild() { m_rebuildBuffer = true; }
    bool RebuildMarked() const { return m_rebuildBuffer; }

    // Whether the next frame must make the buffer first: it has never been made, or it is
    // marked.
    bool NeedsRebuild() const { return !m_pMemDC || !m_pMemDC->IsCreated() || m_rebuildBuffer; }

    // Whether the buffer holds pixels that a display may be showing.
    bool HasPixels() const { return m_pBitmap && m_pBitmap->IsCreated(); }

    // Makes a fresh context and a bitmap for a canvas of canvasWidth x canvasHeight program
    // pixels at (canvasLeft, canvasTop) in the window, releasing the old pixels, and clears
    // the mark. The bitmap covers the device pixels that the canvas covers on the screen: each
    // edge maps to the nearest device pixel edge (halves away from zero), as the window's own
    // widgets do, so at a fractional scale the size can differ by one from size times scale.
    // A canvas without area, or one too large to hold, leaves the buffer without pixels until
    // the next rebuild.
    void Rebuild(int canvasLeft, int canvasTop, int canvasWidth, int canvasHeight);

    // Clears the buffer (white, with a black border) and draws the field into it. Returns the
    // frame, or null when the buffer has no pixels. Once frames have been drawn ahead, it draws
    // into the bitmap the last frame was not in, so that a frame just taken stays as it was.
    const PixelBitmap* Draw(const SpinnerGrid& grid, const SpinParamBlock& params);

    // Starts drawing the next frame as Draw would, into a second bitmap of the same size, on a
    // thread of the buffer's own (made on first use), and returns at once. `first`, when given,
    // runs on that thread before the drawing: work the frame shows, such as the field's step,
    // which WaitForFirst waits for; it runs whole however the frame ends. Apart from what
    // `first` does, the grid must not change until WaitForDrawing or TakeDrawn has returned;
    // `params` is copied. False, with nothing started and `first` not run, when the buffer has
    // no pixels, a frame drawn ahead is still pending, or the second bitmap or the thread
    // cannot be had.
    bool StartDraw(const SpinnerGrid& grid, const SpinParamBlock& params,
                   SideJob* first = nullptr);

    // Returns once the work given to StartDraw to run first is done; at once when there is
    // none.
    void WaitForFirst();

    // Returns once a frame started by StartDraw is drawn; it stays pending for TakeDrawn.
    void WaitForDrawing();

    // Whether a frame started by StartDraw is still being drawn (asked without waiting).
    bool IsDrawing() const;

    // Returns once no frame is being drawn, within about `patience` whatever the frame costs:
    // a frame drawn by then stays pending for TakeDrawn; one that is not is stopped where it
    // is and dropped, never to be shown. False when a frame was dropped.
    bool SettleDrawing(std::chrono::milliseconds patience);

    // The frame StartDraw drew, after waiting for it; it becomes the buffer's frame (Bitmap)
    // and the one it replaces becomes the next StartDraw's. Null when no frame is pending.
    const PixelBitmap* TakeDrawn();

    // The last frame drawn, or null before the first buffer is made. A frame drawn ahead counts
    // once it is taken.
    const PixelBitmap* Bitmap() const { return m_pBitmap.get(); }

    // Releases the context, then the bitmap selected into it.
    void Release();

private:
    // The drawing StartDraw hands to the thread.
    class AheadJob final : public SideJob {
    public:
        void Run() override;
        // Gives the job its first work (none when null), before it is started.
        void SetFirst(SideJob* work);
        void WaitForFirst();

        MemoryDC* dc = nullptr;
        const SpinnerGrid* grid = nullptr;
        SpinParamBlock params;
        const DrawStop* stop = nullptr;

    private:
        SideJob* m_first = nullptr;  // the first work until it is done
        std::mutex m_mutex;
        std::condition_variable m_firstDone;
    };

    std::unique_ptr<MemoryDC> m_pMemDC = std::make_unique<MemoryDC>();
    std::unique_ptr<PixelBitmap> m_pBitmap = std::make_unique<PixelBitmap>();
    bool m_rebuildBuffer = false;
    double m_pixelScale = 1.0;
    // The second bitmap and its context, made by the first StartDraw after a rebuild.
    std::unique_ptr<MemoryDC> m_pAheadDC;
    std::unique_ptr<PixelBitmap> m_pAheadBitmap;
    AheadJob m_aheadJob;
    // A frame was started and not yet taken.
    bool m_aheadPending = false;
    // Set to end the frame being drawn ahead early; it is then dropped.
    DrawStop m_stopAhead{false};
    // Last, so that it is joined before the bitmaps it draws into are released.
    std::unique_ptr<WorkerThread> m_aheadThread;
};
