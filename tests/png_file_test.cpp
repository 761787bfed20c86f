// The PNG encoder: every frame decodes, through Qt's reader (libpng, which checks every CRC and
// the zlib stream's checksum), to exactly its pixels, whatever its content asks of the row
// filters and the matcher. The deflate stream alone is read back through zlib (qUncompress), and
// the length-limited codes are checked against what a prefix code must be.

#include <gtest/gtest.h>

#include <QtCore/QByteArray>
#include <QtCore/QtEndian>
#include <QtGui/QImage>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <numeric>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "media/deflate.h"
#include "media/png_file.h"

namespace {

struct FrameCase {
    const char* name;
    int width;
    int height;
    std::function<uint32_t(int x, int y, uint32_t& random)> pixel;
};

uint32_t NextRandom(uint32_t& state)
{
    state = state * 214013u + 2531011u;
    return state >> 8;
}

class PngEncodeTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(PngEncodeTest, DecodesToTheSamePixels)
{
    const FrameCase& frame = GetParam();
    std::vector<uint32_t> pixels;
    uint32_t random = 1;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            pixels.push_back(frame.pixel(x, y, random) & 0xFFFFFFu);
        }
    }
    const std::string file = EncodePng(pixels.data(), frame.width, frame.height);
    const QImage image = QImage::fromData(
        QByteArray::fromRawData(file.data(), static_cast<qsizetype>(file.size())), "PNG");
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), frame.width);
    ASSERT_EQ(image.height(), frame.height);
    EXPECT_EQ(image.dotsPerMeterX(), 3937);
    EXPECT_EQ(image.dotsPerMeterY(), 3937);
    int differing = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const uint32_t want = pixels[static_cast<size_t>(y) * frame.width + x];
            if ((image.pixel(x, y) & 0xFFFFFFu) != want && differing++ < 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // The same frame always gives the same bytes.
    EXPECT_EQ(EncodePng(pixels.data(), frame.width, frame.height), file);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PngEncodeTest,
    ::testing::Values(
        FrameCase{"OnePixel", 1, 1, [](int, int, uint32_t&) { return 0x123456u; }},
        // Runs longer than the longest match, and rows that repeat the one above.
        FrameCase{"Background", 546, 572, [](int, int, uint32_t&) { return 0xF0F0F0u; }},
        // Nothing to match: every byte a literal, every literal value used.
        FrameCase{"Noise", 97, 61, [](int, int, uint32_t& r) { return NextRandom(r); }},
        // Sticks on the background: matches of every length and many distances.
        FrameCase{"Lines", 300, 200,
                  [](int x, int y, uint32_t&) {
                      return (x * 7 + y * 3) % 37 == 0 || (x - y) % 53 == 0 ? 0x000000u : 0xF0F0F0u;
                  }},
        // Many deflate blocks, each with its own codes: sticks over a gradient, with specks.
        FrameCase{"ManyBlocks", 900, 500,
                  [](int x, int y, uint32_t& r) {
                      if ((x * 7 + y * 3) % 41 == 0 || (x + 2 * y) % 67 == 0) {
                          return 0x000000u;
                      }
                      return NextRandom(r) % 97 == 0 ? NextRandom(r) : 0x101010u * ((x / 60) % 16);
                  }},
        // A large frame of one colour: matches of the longest length, rows all alike.
        FrameCase{"OneColour", 1920, 1080, [](int, int, uint32_t&) { return 0x2040A0u; }},
        // A row of noise repeated further down than the window reaches: old places in the
        // hash chains must be passed over, not matched.
        FrameCase{"RepeatsBeyondTheWindow", 12000, 4,
                  [](int x, int, uint32_t&) {
                      uint32_t r = static_cast<uint32_t>(x) + 1;
                      return NextRandom(r) ^ static_cast<uint32_t>(x / 5000);
                  }}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// The zlib stream inside a PNG file: its IDAT chunks joined.
QByteArray ImageData(const std::string& file)
{
    QByteArray joined;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = qFromBigEndian<uint32_t>(file.data() + at);
        if (file.compare(at + 4, 4, "IDAT") == 0) {
            joined.append(file.data() + at + 8, static_cast<qsizetype>(length));
        }
        at += 12 + length;
    }
    return joined;
}

// zlib's reading of a stream of ours; qUncompress takes the expected size first.
QByteArray Inflate(const QByteArray& stream, size_t size)
{
    QByteArray input(4, '\0');
    qToBigEndian<uint32_t>(static_cast<uint32_t>(size), input.data());
    return qUncompress(input + stream);
}

TEST(PngRowFilters, EachRowTakesTheFilterThatSuitsIt)
{
    // Rows built for each filter: one colour after a noisy row (Up), a ramp across (Sub), noise
    // (None), a ramp across and down (Paeth), and a ramp whose step grows down the frame, which
    // the mean of left and above predicts (Average).
    constexpr int kWidth = 64;
    constexpr int kHeight = 40;
    std::vector<uint32_t> pixels;
    uint32_t random = 7;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint32_t v = 0;
            switch (y % 5) {
            case 0: v = NextRandom(random); break;
            case 1: v = pixels[pixels.size() - kWidth]; break;
            case 2: v = 0x030201u * static_cast<uint32_t>(x); break;
            case 3: v = 0x010101u * static_cast<uint32_t>((x * 5 + y * 3) & 0xFF); break;
            default: v = 0x010101u * static_cast<uint32_t>((x * y / 2) & 0xFF); break;
            }
            pixels.push_back(v & 0xFFFFFFu);
        }
    }
    const std::string file = EncodePng(pixels.data(), kWidth, kHeight);
    const size_t rowBytes = 1 + 3 * kWidth;
    const QByteArray image = Inflate(ImageData(file), rowBytes * kHeight);
    ASSERT_EQ(static_cast<size_t>(image.size()), rowBytes * kHeight);
    std::set<int> used;
    for (int y = 0; y < kHeight; ++y) {
        used.insert(image[static_cast<qsizetype>(rowBytes * y)]);
    }
    EXPECT_EQ(used, (std::set<int>{0, 1, 2, 3, 4}));
    const QImage decoded = QImage::fromData(
        QByteArray::fromRawData(file.data(), static_cast<qsizetype>(file.size())), "PNG");
    ASSERT_EQ(decoded.size(), QSize(kWidth, kHeight));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_EQ(decoded.pixel(x, y) & 0xFFFFFFu, pixels[static_cast<size_t>(y) * kWidth + x])
                << "pixel (" << x << ", " << y << ")";
        }
    }
}

struct StreamCase {
    const char* name;
    size_t size;
    std::function<uint8_t(size_t at, uint32_t& random)> byte;
    // The stream's size at the most, beside the bytes'.
    std::function<size_t(size_t size)> most;
};

class ZlibStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ZlibStreamTest, ZlibReadsBackTheBytes)
{
    const StreamCase& c = GetParam();
    std::vector<uint8_t> data(c.size);
    uint32_t random = 3;
    for (size_t at = 0; at < c.size; ++at) {
        data[at] = c.byte(at, random);
    }
    const std::string stream = ZlibStream(data);
    const QByteArray read = Inflate(QByteArray(stream.data(), static_cast<qsizetype>(stream.size())), c.size);
    ASSERT_EQ(static_cast<size_t>(read.size()), c.size);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), reinterpret_cast<const uint8_t*>(read.data())));
    EXPECT_LE(stream.size(), c.most(c.size));
}

// Fibonacci counts: the unlimited Huffman code of 24 such symbols is 23 bits deep.
uint8_t SkewedByte(size_t at)
{
    size_t bound = 0;
    size_t a = 1;
    size_t b = 1;
    for (uint8_t symbol = 0;; ++symbol) {
        bound += a;
        if (at % 121392 < bound || symbol == 23) {
            return symbol;
        }
        b = a + b;
        a = b - a;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ZlibStreamTest,
    ::testing::Values(
        // Four literals: the fixed code's one block (3 + 4 x 8 + 7 bits) is the shortest.
        StreamCase{"FourBytes", 4, [](size_t at, uint32_t&) { return static_cast<uint8_t>(at * 0x33); },
                   [](size_t) { return size_t{2 + 6 + 4}; }},
        // Nothing to match, over many blocks: each is stored, a few bytes over its contents.
        StreamCase{"Noise", 200000,
                   [](size_t, uint32_t& r) { return static_cast<uint8_t>(NextRandom(r)); },
                   [](size_t size) { return size + size / 1000 + 16; }},
        // One byte value: matches of the longest length a byte back, all in one block.
        StreamCase{"OneValue", 3000000, [](size_t, uint32_t&) { return uint8_t{0xF0}; },
                   [](size_t size) { return size / 200; }},
        // Literals drawn with Fibonacci odds: a block's unlimited Huffman code would be deeper
        // than 15 bits, so its codes must be cut to 15 and stay complete.
        StreamCase{"SkewedLiterals", 300000,
                   [](size_t, uint32_t& r) {
                       return static_cast<uint8_t>(SkewedByte(NextRandom(r) % 121392) * 7);
                   },
                   [](size_t size) { return size / 2; }},
        // Text-like bytes from a small alphabet: short matches at every distance, dynamic codes
        // chosen block by block, a block boundary in the middle of repeated rows.
        StreamCase{"Rows", 150000,
                   [](size_t at, uint32_t& r) {
                       const size_t row = at / 1537;
                       return row % 3 == 2 ? static_cast<uint8_t>(NextRandom(r) % 5)
                                           : static_cast<uint8_t>((at % 1537) * 31 / 1537 + row % 4);
                   },
                   [](size_t size) { return size / 3; }}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// The bits that `lengths` code `counts` in.
uint64_t CodedBits(const std::vector<uint32_t>& counts, const std::vector<uint8_t>& lengths)
{
    uint64_t bits = 0;
    for (size_t s = 0; s < counts.size(); ++s) {
        bits += uint64_t{counts[s]} * lengths[s];
    }
    return bits;
}

// The bits of the Huffman code of `counts`, unlimited: the sum of every merged weight.
uint64_t HuffmanBits(const std::vector<uint32_t>& counts)
{
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> weights;
    for (const uint32_t c : counts) {
        if (c > 0) {
            weights.push(c);
        }
    }
    uint64_t bits = 0;
    while (weights.size() > 1) {
        const uint64_t a = weights.top();
        weights.pop();
        const uint64_t b = weights.top();
        weights.pop();
        bits += a + b;
        weights.push(a + b);
    }
    return bits;
}

std::vector<uint32_t> Fibonacci(int count)
{
    std::vector<uint32_t> counts;
    uint32_t a = 1;
    uint32_t b = 1;
    for (int i = 0; i < count; ++i) {
        counts.push_back(a);
        b = a + b;
        a = b - a;
    }
    return counts;
}

struct LengthCase {
    const char* name;
    std::vector<uint32_t> counts;
    int limit;
};

class LimitedCodeLengthsTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LimitedCodeLengthsTest, CompleteWithinTheLimitAndNoLongerThanNeeded)
{
    const LengthCase& c = GetParam();
    const std::vector<uint8_t> lengths = LimitedCodeLengths(c.counts, c.limit);
    ASSERT_EQ(lengths.size(), c.counts.size());
    // Complete (Kraft's sum is exactly one, in units of 2^-limit), every symbol used coded.
    uint64_t kraft = 0;
    for (size_t s = 0; s < lengths.size(); ++s) {
        ASSERT_LE(lengths[s], c.limit) << "symbol " << s;
        EXPECT_EQ(lengths[s] == 0, c.counts[s] == 0) << "symbol " << s;
        if (lengths[s] > 0) {
            kraft += uint64_t{1} << (c.limit - lengths[s]);
        }
    }
    EXPECT_EQ(kraft, uint64_t{1} << c.limit);
    // A more frequent symbol never has the longer code.
    for (size_t s = 0; s < lengths.size(); ++s) {
        for (size_t t = 0; t < lengths.size(); ++t) {
            if (c.counts[s] > c.counts[t] && c.counts[t] > 0) {
                EXPECT_LE(lengths[s], lengths[t]) << s << " beside " << t;
            }
        }
    }
    // When the limit does not bind, as short as Huffman's code; when it does, longer.
    const uint8_t deepest = *std::max_element(lengths.begin(), lengths.end());
    if (deepest < c.limit) {
        EXPECT_EQ(CodedBits(c.counts, lengths), HuffmanBits(c.counts));
    } else {
        EXPECT_GE(CodedBits(c.counts, lengths), HuffmanBits(c.counts));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, LimitedCodeLengthsTest,
    ::testing::Values(LengthCase{"Fibonacci24Within15", Fibonacci(24), 15},
                      LengthCase{"Fibonacci19Within7", Fibonacci(19), 7},
                      LengthCase{"Fibonacci15Unlimited", Fibonacci(15), 15},
                      LengthCase{"Even", std::vector<uint32_t>(286, 5), 15},
                      LengthCase{"Sparse", {0, 9, 0, 0, 1, 1, 0, 30, 2, 0}, 15},
                      LengthCase{"TwoUsed", {0, 0, 4, 0, 1000000}, 15}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

TEST(LimitedCodeLengths, DeepCodesAreCutToTheLimitAtTheLeastCost)
{
    // Counts 1 1 2 3 5 8 13 21 want a code 7 bits deep; within 4 bits the one cheapest complete
    // code (found by trying every assignment) costs 135 bits.
    EXPECT_EQ(LimitedCodeLengths(Fibonacci(8), 4), (std::vector<uint8_t>{4, 4, 4, 4, 3, 3, 2, 2}));
}

TEST(LimitedCodeLengths, FewerThanTwoSymbolsStillMakeACode)
{
    EXPECT_EQ(LimitedCodeLengths({0, 0, 0}, 15), (std::vector<uint8_t>{1, 1, 0}));
    EXPECT_EQ(LimitedCodeLengths({0, 0, 7}, 15), (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(LimitedCodeLengths({7, 0, 0}, 15), (std::vector<uint8_t>{1, 1, 0}));
    // Equal counts: the lower symbol takes the longer code, whatever the input's order.
    EXPECT_EQ(LimitedCodeLengths({3, 3, 3}, 15), (std::vector<uint8_t>{2, 2, 1}));
}

// Without the memory to make the file (a large frame on a machine short of it), the write fails
// with its reason, as a full disk does, instead of ending the program.
TEST(PngWrite, WithoutTheMemoryForTheFileSaysSo)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve the address space that the limit counts";
#else
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // 64 MB of pixels, whose file needs 48 MB of filtered rows first.
        const std::vector<uint32_t> frame(size_t{4000} * 4000, 0xFFFFFFu);
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) {
                pages = 0;
            }
            std::fclose(statm);
        }
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (16 << 20);
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
            ::_exit(2);
        }
        std::string error;
        const bool written = WritePngFile("/nonexistent/big.png", frame.data(), 4000, 4000, error);
        ::_exit(!written && error == "there is not enough memory to make the PNG file" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

TEST(PngEncodeRefusal, NoFrameGivesNoBytes)
{
    const uint32_t pixel = 0;
    EXPECT_TRUE(EncodePng(nullptr, 1, 1).empty());
    EXPECT_TRUE(EncodePng(&pixel, 0, 1).empty());
    EXPECT_TRUE(EncodePng(&pixel, 1, -1).empty());
    std::string error;
    EXPECT_FALSE(WritePngFile("never.png", nullptr, 4, 4, error));
    EXPECT_EQ(error, "there is no frame");
}

TEST(PngEncodeRefusal, AFrameTooLargeGivesNoBytes)
{
    // 3 x 40000 bytes and a filter byte a row, 20000 rows: past 2^31 bytes. Nothing is read.
    const uint32_t pixel = 0;
    EXPECT_TRUE(EncodePng(&pixel, 40000, 20000).empty());
    std::string error;
    EXPECT_FALSE(WritePngFile("never.png", &pixel, 40000, 20000, error));
    EXPECT_EQ(error, "the frame is too large for a PNG file");
}

}  // namespace
