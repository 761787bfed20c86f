#pragma once

#include <cstdint>

#include <QFrame>
#include <QImage>
#include <QString>

class QPainter;
class WindowInput;

// The etched frame that shows the field. Its paint copies the last finished frame in one
// call; its pointer handlers pass presses and moves on to the main window in the main
// window's client coordinates. It has no behaviour of its own.
class CanvasWidget final : public QFrame {
    Q_OBJECT

public:
    CanvasWidget(WindowInput& window, QWidget* parent);

    // Shows a finished frame made at `pixelScale` device pixels per pixel: the pixels are wrapped, not copied, and must stay valid until
    // the next call. The wrapper is made anew only when the buffer itself changes, so
    // frames into the same buffer allocate nothing here. Null pixels drop the frame: the
    // canvas shows empty until the next one.
    void ShowFrame(const uint32_t* pixels, int width, int height, double pixelScale);

    // A line of text drawn over the frame's top left corner (the frame rate); empty for none.
    // It is drawn on the screen only, never into the frame.
    void SetReadout(const QString& text);
    const QString& Readout() const { return m_readout; }

    // A small dot in the top right corner: red while a recording runs, amber while a stopped
    // one is being saved. Like the readout it is drawn on the screen only, never into the frame.
    enum class Marker { None, Recording, Saving };
    void SetRecordingMarker(Marker marker);
    Marker RecordingMarker() const { return m_marker; }
    bool IsRecordingMarkerShown() const { return m_marker != Marker::None; }

    // A line of text at the top right, left of the marker (where a recording is being saved or
    // went); empty for none. Screen only, as the readout.
    void SetNote(const QString& text);
    const QString& Note() const { return m_note; }

    // The frame shown last (null before the first).
    const QImage& Frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void ForwardPointer(QMouseEvent* event, bool pressed);
    // Copies the part of the frame in `dirty` (canvas pixels) into the window's image when the
    // painter writes plain 32-bit pixels one for one; false leaves the frame to QPainter.
    bool CopyIntoBackingStore(QPainter& painter, const QRect& dirty) const;

    WindowInput& m_window;
    QImage m_frame;
    const uint32_t* m_pixels = nullptr;
    // The image over the buffer shown before, kept for when it comes back: frames drawn ahead
    // take turns in two buffers, and a new image each frame would allocate each frame.
    QImage m_spare;
    const uint32_t* m_sparePixels = nullptr;
    QString m_readout;
    QString m_note;
    Marker m_marker = Marker::None;
};
