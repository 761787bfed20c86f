#include "media/png_file.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

#include "tools/file_output.h"

// The compression is ours rather than a library's so that the bytes depend on nothing but this
// file: a zlib stream of one deflate block with the fixed Huffman codes, its matches found
// greedily through hash chains. Frames are mostly runs of the background and repeated rows,
// which such matches take well.

namespace {

constexpr int kWindow = 32768;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kHashBits = 15;
// How many earlier places with the same three bytes are tried for a match.
constexpr int kMaxChain = 32;
// The filtered image's size that a file may hold at the most; larger frames are refused.
constexpr uint64_t kMaxImageBytes = uint64_t{1} << 31;
// Pixels per metre of 100 dots per inch, as a host without a screen has.
constexpr uint32_t kDotsPerMeter = 3937;
constexpr size_t kMaxIdatBytes = size_t{1} << 20;

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11, 13,
                                                  15, 17, 19, 23, 27, 31, 35, 43, 51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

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

uint32_t Adler32(const std::vector<uint8_t>& data)
{
    // 5552 bytes is the most that can be summed before the sums must be reduced.
    constexpr size_t kBlock = 5552;
    uint32_t a = 1;
    uint32_t b = 0;
    for (size_t at = 0; at < data.size();) {
        const size_t end = std::min(data.size(), at + kBlock);
        for (; at < end; ++at) {
            a += data[at];
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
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

// Deflate's bits: least significant first; Huffman codes most significant bit first.
class BitWriter {
public:
    explicit BitWriter(std::string& out) : m_out(out) {}

    void Put(uint32_t bits, int count)
    {
        m_bits |= static_cast<uint64_t>(bits) << m_count;
        m_count += count;
        while (m_count >= 8) {
            m_out.push_back(static_cast<char>(m_bits & 0xFF));
            m_bits >>= 8;
            m_count -= 8;
        }
    }

    void PutCode(uint32_t code, int length)
    {
        uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) {
            reversed = (reversed << 1) | ((code >> i) & 1);
        }
        Put(reversed, length);
    }

    // A literal byte or a length symbol (256 to 287) in the fixed code.
    void PutSymbol(int symbol)
    {
        if (symbol < 144) {
            PutCode(0x30 + symbol, 8);
        } else if (symbol < 256) {
            PutCode(0x190 + (symbol - 144), 9);
        } else if (symbol < 280) {
            PutCode(symbol - 256, 7);
        } else {
            PutCode(0xC0 + (symbol - 280), 8);
        }
    }

    void PutMatch(int length, int distance)
    {
        const int lengthCode = static_cast<int>(
            std::upper_bound(kLengthBase.begin(), kLengthBase.end(), length) - kLengthBase.begin() - 1);
        PutSymbol(257 + lengthCode);
        Put(static_cast<uint32_t>(length - kLengthBase[lengthCode]), kLengthExtra[lengthCode]);
        const int distanceCode = static_cast<int>(
            std::upper_bound(kDistanceBase.begin(), kDistanceBase.end(), distance) -
            kDistanceBase.begin() - 1);
        PutCode(static_cast<uint32_t>(distanceCode), 5);
        Put(static_cast<uint32_t>(distance - kDistanceBase[distanceCode]),
            kDistanceExtra[distanceCode]);
    }

    void Finish()
    {
        if (m_count > 0) {
            m_out.push_back(static_cast<char>(m_bits & 0xFF));
        }
        m_bits = 0;
        m_count = 0;
    }

private:
    std::string& m_out;
    uint64_t m_bits = 0;
    int m_count = 0;
};

// The zlib stream of `data`: one final block with the fixed codes.
std::string Deflate(const std::vector<uint8_t>& data)
{
    std::string out;
    out.reserve(data.size() / 8 + 64);
    // 32 KiB window, deflate; the check bits make 0x7801 a multiple of 31.
    out.push_back(static_cast<char>(0x78));
    out.push_back(static_cast<char>(0x01));
    BitWriter bits(out);
    bits.Put(1, 1);  // the final block
    bits.Put(1, 2);  // fixed Huffman codes

    const size_t n = data.size();
    std::vector<int32_t> head(size_t{1} << kHashBits, -1);
    std::vector<int32_t> previous(kWindow, -1);
    const auto hash = [&data](size_t at) {
        const uint32_t key = (uint32_t{data[at]} << 16) | (uint32_t{data[at + 1]} << 8) | data[at + 2];
        return (key * 2654435761u) >> (32 - kHashBits);
    };
    const auto insert = [&](size_t at) {
        if (at + kMinMatch <= n) {
            const uint32_t h = hash(at);
            previous[at & (kWindow - 1)] = head[h];
            head[h] = static_cast<int32_t>(at);
        }
    };

    size_t at = 0;
    while (at < n) {
        int bestLength = 0;
        size_t bestDistance = 0;
        if (at + kMinMatch <= n) {
            const int maxLength = static_cast<int>(std::min<size_t>(kMaxMatch, n - at));
            int32_t candidate = head[hash(at)];
            for (int chain = 0; chain < kMaxChain && candidate >= 0 &&
                                at - static_cast<size_t>(candidate) <= kWindow;
                 ++chain) {
                const size_t from = static_cast<size_t>(candidate);
                if (data[from + bestLength] == data[at + bestLength]) {
                    int length = 0;
                    while (length < maxLength && data[from + length] == data[at + length]) {
                        ++length;
                    }
                    if (length > bestLength) {
                        bestLength = length;
                        bestDistance = at - from;
                        if (length == maxLength) {
                            break;
                        }
                    }
                }
                const int32_t next = previous[from & (kWindow - 1)];
                if (next >= candidate) {
                    break;  // the slot was taken by a newer place: the chain ends here
                }
                candidate = next;
            }
        }
        if (bestLength >= kMinMatch) {
            bits.PutMatch(bestLength, static_cast<int>(bestDistance));
            for (int i = 0; i < bestLength; ++i) {
                insert(at + static_cast<size_t>(i));
            }
            at += static_cast<size_t>(bestLength);
        } else {
            bits.PutSymbol(data[at]);
            insert(at);
            ++at;
        }
    }
    bits.PutSymbol(256);  // end of block
    bits.Finish();
    AppendBigEndian(out, Adler32(data));
    return out;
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
    // Each row: filter type 0 (none), then R, G, B of each pixel.
    std::vector<uint8_t> image(static_cast<size_t>(imageBytes));
    size_t out = 0;
    const uint32_t* in = pixels;
    for (int y = 0; y < height; ++y) {
        image[out++] = 0;
        for (int x = 0; x < width; ++x, ++in) {
            const uint32_t p = *in;
            image[out++] = static_cast<uint8_t>(p >> 16);
            image[out++] = static_cast<uint8_t>(p >> 8);
            image[out++] = static_cast<uint8_t>(p);
        }
    }
    const std::string compressed = Deflate(image);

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
    const std::string encoded = EncodePng(pixels, width, height);
    if (encoded.empty()) {
        error = pixels == nullptr || width <= 0 || height <= 0 ? "there is no frame"
                                                               : "the frame is too large for a PNG file";
        return false;
    }
    // Written as a preset is, so that a failure (a full disk) leaves any old file whole. The
    // path is taken byte for byte as the script gave it, whatever its encoding.
    return ReplaceFile(path, encoded, error);
}
