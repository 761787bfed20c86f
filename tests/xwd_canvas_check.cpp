// Checks screenshots of the running window, as xwd writes them: the canvas area holds a
// drawn field (a white ground, a black border, black sticks), and a later shot differs from
// an earlier one because the field turns.
//
//   xwd_canvas_check FIRST.xwd SECOND.xwd LEFT TOP WIDTH HEIGHT

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Shot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

uint32_t BigEndian32(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

int Shift(uint32_t mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

bool ReadXwd(const char* path, Shot& shot, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    if (data.size() < 100) {
        error = "not an xwd file";
        return false;
    }
    uint32_t header[25];
    for (int i = 0; i < 25; ++i) {
        header[i] = BigEndian32(&data[static_cast<size_t>(i) * 4]);
    }
    const uint32_t headerSize = header[0], version = header[1], format = header[2];
    const uint32_t width = header[4], height = header[5], byteOrder = header[7];
    const uint32_t bitsPerPixel = header[11], bytesPerLine = header[12];
    const uint32_t masks[3] = {header[14], header[15], header[16]};
    const uint32_t colours = header[19];
    if (version != 7 || format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) ||
        width == 0 || height == 0 || width > 16384 || height > 16384) {
        error = "unsupported xwd layout (needs a 24- or 32-bit ZPixmap)";
        return false;
    }
    const size_t start = size_t{headerSize} + size_t{colours} * 12;
    if (data.size() < start + size_t{bytesPerLine} * height) {
        error = "truncated xwd file";
        return false;
    }
    const size_t bytes = bitsPerPixel / 8;
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    shot.pixels.resize(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = &data[start + size_t{y} * bytesPerLine + x * bytes];
            uint32_t value = 0;
            for (size_t b = 0; b < bytes; ++b) {
                const size_t at = byteOrder == 0 ? bytes - 1 - b : b;  // 0: least first
                value = (value << 8) | p[at];
            }
            uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c) {
                rgb = (rgb << 8) | ((value & masks[c]) >> Shift(masks[c]) & 0xFFu);
            }
            shot.pixels[size_t{y} * width + x] = rgb;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::cerr << "usage: xwd_canvas_check FIRST.xwd SECOND.xwd LEFT TOP WIDTH HEIGHT\n";
        return 2;
    }
    const int left = std::atoi(argv[3]), top = std::atoi(argv[4]);
    const int width = std::atoi(argv[5]), height = std::atoi(argv[6]);
    Shot shots[2];
    for (int i = 0; i < 2; ++i) {
        std::string error;
        if (!ReadXwd(argv[1 + i], shots[i], error)) {
            std::cerr << argv[1 + i] << ": " << error << '\n';
            return 1;
        }
        if (left < 0 || top < 0 || width < 3 || height < 3 || left + width > shots[i].width ||
            top + height > shots[i].height) {
            std::cerr << argv[1 + i] << ": the canvas lies outside the " << shots[i].width
                      << " x " << shots[i].height << " shot\n";
            return 1;
        }
    }

    bool ok = true;
    for (int i = 0; i < 2; ++i) {
        const Shot& shot = shots[i];
        long white = 0, black = 0, other = 0, borderMissing = 0;
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) {
                const uint32_t pixel = shot.At(x, y);
                const bool edge = x == left || y == top || x == left + width - 1 ||
                                  y == top + height - 1;
                if (edge) {
                    borderMissing += pixel != 0;
                } else if (pixel == 0xFFFFFFu) {
                    ++white;
                } else if (pixel == 0) {
                    ++black;
                } else {
                    ++other;
                }
            }
        }
        std::printf("%s: %ld white, %ld black, %ld other inside; %ld border pixels not black\n",
                    argv[1 + i], white, black, other, borderMissing);
        const long inside = long{width - 2} * (height - 2);
        if (black == 0 || white < inside / 2 || other != 0 || borderMissing != 0) {
            std::printf("%s: the canvas does not show a drawn field\n", argv[1 + i]);
            ok = false;
        }
    }
    long changed = 0;
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            changed += shots[0].At(x, y) != shots[1].At(x, y);
        }
    }
    std::printf("%ld canvas pixels changed between the shots\n", changed);
    if (changed == 0) {
        std::printf("the field did not move\n");
        ok = false;
    }
    return ok ? 0 : 1;
}
