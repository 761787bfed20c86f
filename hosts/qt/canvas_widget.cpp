#include "hosts/qt/canvas_widget.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>

#include "tools/frame_copy.h"
#include "ui/window_input.h"

CanvasWidget::CanvasWidget(WindowInput& window, QWidget* parent)
    : QFrame(parent), m_window(window)
{
    // An etched frame, seen only until the first frame covers it.
    setFrameStyle(QFrame::Box | QFrame::Sunken);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // Every pixel is painted from the frame; Qt need not clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CanvasWidget::ShowFrame(const uint32_t* pixels, int width, int height, double pixelScale)
{
    if (pixels == nullptr) {
        // The frame's pixels are about to be released: nothing of them may be painted again.
        m_pixels = nullptr;
        m_frame = QImage();
        m_sparePixels = nullptr;
        m_spare = QImage();
        if (isVisible()) {
            update();
        }
        return;
    }
    if (pixels != m_pixels || width != m_frame.width() || height != m_frame.height()) {
        std::swap(m_frame, m_spare);
        std::swap(m_pixels, m_sparePixels);
        if (pixels != m_pixels || width != m_frame.width() || height != m_frame.height()) {
            m_pixels = pixels;
            m_frame = QImage(reinterpret_cast<const uchar*>(pixels), width, height,
                             static_cast<qsizetype>(width) * 4, QImage::Format_RGB32);
        }
    }
    // The buffer is in device pixels: one frame pixel is one pixel of the screen.
    m_frame.setDevicePixelRatio(pixelScale);
    // The frame is on screen before the pump's pause starts.
    if (isVisible()) {
        repaint();
    }
}

void CanvasWidget::paintEvent(QPaintEvent* event)
{
    if (m_frame.isNull()) {
        QPainter(this).fillRect(rect(), palette().window());
        QFrame::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // After a resize and before the next frame the buffer can be smaller than the canvas. At a
    // fractional scale factor the frame's last device pixels lie inside the canvas's last
    // pixel, so the strips beyond the frame start at that pixel and the frame is drawn over them.
    const QSizeF shown = m_frame.deviceIndependentSize();
    const int shownWidth = static_cast<int>(std::floor(shown.width()));
    const int shownHeight = static_cast<int>(std::floor(shown.height()));
    if (shownWidth < width()) {
        painter.fillRect(shownWidth, 0, width() - shownWidth, height(), palette().window());
    }
    if (shownHeight < height()) {
        painter.fillRect(0, shownHeight, width(), height() - shownHeight, palette().window());
    }
    if (!CopyIntoBackingStore(painter, event->rect())) {
        // The frame is made at the screen's scale factor, so it is copied pixel for pixel.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QPoint(0, 0), m_frame);
    }
    if (!m_readout.isEmpty()) {
        // Black on a white box, inside the canvas's border, over the field.
        const QFontMetrics metrics(font());
        const QRect box(2, 2, metrics.horizontalAdvance(m_readout) + 6, metrics.height() + 2);
        painter.fillRect(box, Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter, m_readout);
    }
    constexpr int kDiameter = 10;
    constexpr int kInset = 4;
    if (!m_note.isEmpty()) {
        const QFontMetrics metrics(font());
        const int boxWidth = metrics.horizontalAdvance(m_note) + 6;
        const QRect box(width() - 2 * kInset - kDiameter - boxWidth, 2, boxWidth,
                        metrics.height() + 2);
        painter.fillRect(box, Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter, m_note);
    }
    if (m_marker != Marker::None) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_marker == Marker::Recording ? QColor(220, 0, 0) : QColor(240, 160, 0));
        painter.drawEllipse(width() - kInset - kDiameter, kInset, kDiameter, kDiameter);
    }
}

bool CanvasWidget::CopyIntoBackingStore(QPainter& painter, const QRect& dirty) const
{
    // What drawImage does here is a copy of every row of the frame into the window's image;
    // the program's own copy shares a big frame's rows with the program's helpers. Any other case,
    // a scaled screen or an image of another kind, is QPainter's.
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine != nullptr ? engine->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image) {
        return false;
    }
    auto* target = static_cast<QImage*>(device);
    // An RGB32 frame is copied unchanged into either 32-bit format; an image shared with
    // another would be copied before writing, so that the window would not see the frame.
    if ((target->format() != QImage::Format_RGB32 &&
         target->format() != QImage::Format_ARGB32_Premultiplied) ||
        !target->isDetached() || target->devicePixelRatio() != 1.0 ||
        m_frame.devicePixelRatio() != 1.0) {
        return false;
    }
    const QTransform at = painter.deviceTransform();
    if (at.type() != QTransform::TxTranslate && at.type() != QTransform::TxNone) {
        return false;
    }
    // Where the canvas's top left pixel lies in the image, a whole pixel inside it.
    const double atX = at.dx();
    const double atY = at.dy();
    if (!(atX >= 0.0 && atX < target->width() && atY >= 0.0 && atY < target->height()) ||
        atX != std::floor(atX) || atY != std::floor(atY)) {
        return false;
    }
    const int x = static_cast<int>(atX);
    const int y = static_cast<int>(atY);
    // The part of the frame that is to be painted and lies on the canvas, as drawImage clips it.
    const QRect part = dirty & QRect(0, 0, std::min(m_frame.width(), target->width() - x),
                                     std::min(m_frame.height(), target->height() - y));
    if (!part.isEmpty()) {
        // constScanLine: the image is this window's alone (checked above), and scanLine would
        // look for a copy to make.
        auto* to = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(
                       std::as_const(*target).constScanLine(y + part.top()))) +
                   x + part.left();
        const ptrdiff_t frameStride = m_frame.width();
        CopyFrameRows(m_pixels + part.top() * frameStride + part.left(), frameStride, to,
                      target->bytesPerLine() / 4, part.width(), part.height());
    }
    return true;
}

void CanvasWidget::SetRecordingMarker(Marker marker)
{
    if (marker != m_marker) {
        m_marker = marker;
        update();
    }
}

void CanvasWidget::SetNote(const QString& text)
{
    if (text != m_note) {
        m_note = text;
        update();
    }
}

void CanvasWidget::SetReadout(const QString& text)
{
    if (text != m_readout) {
        m_readout = text;
        update();
    }
}

void CanvasWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        ForwardPointer(event, true);
    } else {
        QFrame::mousePressEvent(event);
    }
}

void CanvasWidget::mouseMoveEvent(QMouseEvent* event) { ForwardPointer(event, false); }

void CanvasWidget::ForwardPointer(QMouseEvent* event, bool pressed)
{
    const int flags = pressed || (event->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0;
    // The main window's client coordinates: the canvas is its direct child.
    const QPointF at = event->position();
    const int x = pos().x() + static_cast<int>(std::floor(at.x()));
    const int y = pos().y() + static_cast<int>(std::floor(at.y()));
    m_window.Send(input::Pointer{flags, x, y});
}
