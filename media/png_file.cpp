#include "media/png_file.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImage>

#include <string_view>

#include "tools/file_output.h"

bool WritePngFile(const std::string& path, const uint32_t* pixels, int width, int height,
                  std::string& error)
{
    if (pixels == nullptr || width <= 0 || height <= 0) {
        error = "there is no frame";
        return false;
    }
    // A read-only view of the frame: QImage copies nothing and leaves the pixels alone.
    QImage image(reinterpret_cast<const uchar*>(pixels), width, height,
                 static_cast<qsizetype>(width) * 4, QImage::Format_RGB32);
    // The same file from every host: the resolution is fixed rather than taken from a screen
    // (100 dots per inch, as without one).
    constexpr int kDotsPerMeter = 3937;
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        error = "the frame could not be encoded as PNG";
        return false;
    }
    // Written as a preset is, so that a failure (a full disk) leaves any old file whole. The
    // path is taken byte for byte as the script gave it, whatever its encoding.
    return ReplaceFile(path,
                       std::string_view(encoded.constData(), static_cast<size_t>(encoded.size())),
                       error);
}
