#include "media/png_file.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <limits>
#include <string_view>
#include <vector>

#include "media/deflate.h"
#include "tools/file_output.h"

// The compression is ours rather than a library's (media/deflate.h) so that the bytes depend on
// nothing but our own code. Each row takes the PNG filter whose bytes look smallest, by integer
// arithmetic alone.

namespace {

// The filtered image's size that a file may hold at the most; larger frames are refused.
constexpr uint64_t kMaxImageBytes = uint64_t{1} << 31;
// Pixels per metre of 100 dots per inch, as a host without a screen has.
constexpr uint32_t kDotsPerMeter = 3937;
constexpr size_t kMaxIdatBytes = size_t{1} << 20;

constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

uint32_t Crc32(std::string_view bytes)
{
    uint32_t c = 0xFFFFFFFFu;
    for (const char b : bytes) {
        c = kCrcTable[(c ^ static_cast<uint8_t>(b)) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

void AppendBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

void AppendChunk(std::string& out, const char (&type)[5], std::string_view body)
{
    AppendBigEndian(out, static_cast<uint32_t>(body.size()));
    const size_t typeAt = out.size();
    out.append(type, 4);
    out.append(body);
    AppendBigEndian(out, Crc32(std::string_view(out).substr(typeAt)));
}

// Each filtered byte's size as a signed number; a row takes the filter whose bytes' sizes add
// up to the least, by which deflate tends to do best.
constexpr std::array<uint8_t, 256> MakeFilteredCosts()
{
    std::array<uint8_t, 256> costs{};
    for (int b = 0; b < 256; ++b) {
        costs[b] = static_cast<uint8_t>(b < 128 ? b : 256 - b);
    }
    return costs;
}

constexpr std::array<uint8_t, 256> kFilteredCost = MakeFilteredCosts();

// The Paeth predictor of PNG 9.4, written without branches: rows of lines and background make
// its choice hard to foresee.
inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c)
{
    const int pa = std::abs(int{b} - int{c});
    const int pb = std::abs(int{a} - int{c});
    const int pc = std::abs(int{a} + int{b} - 2 * int{c});
    const uint8_t bOrC = pb <= pc ? b : c;
    return ((pa <= pb) & (pa <= pc)) != 0 ? a : bOrC;
}

// The image's rows as PNG stores them: each row's filter type, then its R, G, B bytes filtered.
// Each row takes the filter whose bytes cost the least, the lowest type of equal cost.
void FilterRows(const uint32_t* pixels, int width, int height, std::vector<uint8_t>& image)
{
    constexpr int kFilters = 5;
    constexpr size_t kPixelBytes = 3;
    const size_t rowBytes = kPixelBytes * static_cast<size_t>(width);
    // Each row after a pixel of zeros, as the filters take the bytes left of a row.
    std::vector<uint8_t> aboveBuffer(kPixelBytes + rowBytes, 0);
    std::vector<uint8_t> rowBuffer(kPixelBytes + rowBytes, 0);
    size_t out = 0;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rowBuffer.data() + kPixelBytes;
        const uint8_t* above = aboveBuffer.data() + kPixelBytes;
        const uint32_t* in = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            const uint32_t p = in[x];
            row[kPixelBytes * x] = static_cast<uint8_t>(p >> 16);
            row[kPixelBytes * x + 1] = static_cast<uint8_t>(p >> 8);
            row[kPixelBytes * x + 2] = static_cast<uint8_t>(p);
        }
        // A row that repeats the one above costs nothing filtered by Up, and nothing by None
        // only when all of it is zero; no other filter costs less.
        if (std::equal(row, row + rowBytes, above)) {
            const bool zero = std::all_of(row, row + rowBytes, [](uint8_t b) { return b == 0; });
            image[out++] = zero ? 0 : 2;
            std::fill_n(image.begin() + static_cast<ptrdiff_t>(out), rowBytes, 0);
            out += rowBytes;
            std::swap(rowBuffer, aboveBuffer);
            continue;
        }
        uint64_t none = 0;
        uint64_t sub = 0;
        uint64_t up = 0;
        uint64_t average = 0;
        uint64_t paeth = 0;
        for (size_t i = 0; i < rowBytes; ++i) {
            const uint8_t x = row[i];
            const uint8_t a = row[i - kPixelBytes];
            const uint8_t b = above[i];
            const uint8_t c = above[i - kPixelBytes];
            none += kFilteredCost[x];
            if (x == a && x == b && x == c) {
                continue;  // the background: every other filter gives zero
            }
            sub += kFilteredCost[static_cast<uint8_t>(x - a)];
            up += kFilteredCost[static_cast<uint8_t>(x - b)];
            average += kFilteredCost[static_cast<uint8_t>(x - ((a + b) >> 1))];
            paeth += kFilteredCost[static_cast<uint8_t>(x - Paeth(a, b, c))];
        }
        const std::array<uint64_t, kFilters> costs = {none, sub, up, average, paeth};
        const int best = static_cast<int>(std::min_element(costs.begin(), costs.end()) - costs.begin());
        image[out++] = static_cast<uint8_t>(best);
        uint8_t* filtered = image.data() + out;
        switch (best) {
        case 0:
            std::copy(row, row + rowBytes, filtered);
            break;
        case 1:
            for (size_t i = 0; i < rowBytes; ++i) {
                filtered[i] = static_cast<uint8_t>(row[i] - row[i - kPixelBytes]);
            }
            break;
        case 2:
            for (size_t i = 0; i < rowBytes; ++i) {
                filtered[i] = static_cast<uint8_t>(row[i] - above[i]);
            }
            break;
        case 3:
            for (size_t i = 0; i < rowBytes; ++i) {
                filtered[i] = static_cast<uint8_t>(row[i] - ((row[i - kPixelBytes] + above[i]) >> 1));
            }
            break;
        default:
            for (size_t i = 0; i < rowBytes; ++i) {
                filtered[i] = static_cast<uint8_t>(
                    row[i] - Paeth(row[i - kPixelBytes], above[i], above[i - kPixelBytes]));
            }
            break;
        }
        out += rowBytes;
        std::swap(rowBuffer, aboveBuffer);
    }
}

}  // namespace

std::string EncodePng(const uint32_t* pixels, int width, int height)
{
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return {};
    }
    const uint64_t rowBytes = 1 + uint64_t{3} * static_cast<uint64_t>(width);
    const uint64_t imageBytes = rowBytes * static_cast<uint64_t>(height);
    if (imageBytes > kMaxImageBytes || imageBytes > std::numeric_limits<size_t>::max() / 2) {
        return {};
    }
    std::vector<uint8_t> image(static_cast<size_t>(imageBytes));
    FilterRows(pixels, width, height, image);
    const std::string compressed = ZlibStream(image);

    std::string file = "\x89PNG\r\n\x1a\n";
    std::string header;
    AppendBigEndian(header, static_cast<uint32_t>(width));
    AppendBigEndian(header, static_cast<uint32_t>(height));
    // 8 bits a sample, RGB, deflate, adaptive filtering, no interlace.
    header.append({8, 2, 0, 0, 0});
    AppendChunk(file, "IHDR", header);
    std::string density;
    AppendBigEndian(density, kDotsPerMeter);
    AppendBigEndian(density, kDotsPerMeter);
    density.push_back(1);  // the unit is the metre
    AppendChunk(file, "pHYs", density);
    for (size_t at = 0; at < compressed.size(); at += kMaxIdatBytes) {
        AppendChunk(file, "IDAT", std::string_view(compressed).substr(at, kMaxIdatBytes));
    }
    AppendChunk(file, "IEND", {});
    return file;
}

bool WritePngFile(const std::string& path, const uint32_t* pixels, int width, int height,
                  std::string& error)
{
    std::string encoded;
    try {
        encoded = EncodePng(pixels, width, height);
    } catch (const std::bad_alloc&) {
        // A large frame on a machine short of memory: said as a full disk would be.
        error = "there is not enough memory to make the PNG file";
        return false;
    }
    if (encoded.empty()) {
        error = pixels == nullptr || width <= 0 || height <= 0 ? "there is no frame"
                                                               : "the frame is too large for a PNG file";
        return false;
    }
    // Written as a preset is, so that a failure (a full disk) leaves any old file whole. The
    // path is taken byte for byte as the script gave it, whatever its encoding.
    return ReplaceFile(path, encoded, error);
}
