#include "media/deflate.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Integer arithmetic only, and every choice made from the bytes alone (no pointer values, no
// order of a hash table's iteration), so that every build writes the same stream. Matches are
// found through hash chains, each put off by one byte when the next place has a longer one; the
// stream is cut into blocks of a fixed number of symbols, each written with the fixed codes, its
// own length-limited codes or stored, whichever is shortest.

namespace {

constexpr int kWindow = 32768;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kHashBits = 15;
// How many earlier places with the same three bytes are tried for a match, and for a longer one
// at the next place when a match shorter than kLazyLength is put off.
constexpr int kMaxChain = 128;
constexpr int kLazyChain = 32;
constexpr int kLazyLength = 32;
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

    // The bits written since the last whole byte.
    int Pending() const { return m_count; }

    // Pads with zero bits to the next byte.
    void Align()
    {
        if (m_count > 0) {
            m_out.push_back(static_cast<char>(m_bits & 0xFF));
        }
        m_bits = 0;
        m_count = 0;
    }

    // Bytes as they are, after Align.
    void PutBytes(const uint8_t* bytes, size_t count)
    {
        m_out.append(reinterpret_cast<const char*>(bytes), count);
    }

private:
    std::string& m_out;
    uint64_t m_bits = 0;
    int m_count = 0;
};

constexpr int kLiteralCodes = 288;   // 286 used; the fixed code gives 286 and 287 lengths too
constexpr int kDistanceCodes = 30;
constexpr int kEndOfBlock = 256;
constexpr int kMaxCodeLength = 15;
constexpr int kCodeLengthCodes = 19;
constexpr int kMaxCodeLengthCodeLength = 7;
// The order in which a dynamic block's header gives the code-length code's lengths.
constexpr std::array<uint8_t, kCodeLengthCodes> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,
                                                                    6,  10, 5,  11, 4, 12, 3,
                                                                    13, 2,  14, 1,  15};

constexpr std::array<uint8_t, kMaxMatch + 1> MakeLengthCodes()
{
    std::array<uint8_t, kMaxMatch + 1> codes{};
    for (int code = 0; code < 29; ++code) {
        const int end = code == 28 ? kMaxMatch + 1 : kLengthBase[code + 1];
        for (int length = kLengthBase[code]; length < end; ++length) {
            codes[length] = static_cast<uint8_t>(code);
        }
    }
    return codes;
}

constexpr std::array<uint8_t, kMaxMatch + 1> kLengthCode = MakeLengthCodes();

int DistanceCode(int distance)
{
    return static_cast<int>(std::upper_bound(kDistanceBase.begin(), kDistanceBase.end(), distance) -
                            kDistanceBase.begin() - 1);
}

// One symbol of the compressed stream: a literal byte (distance 0) or a match of `length` bytes
// `distance` back, with its codes worked out once.
struct Token {
    uint16_t symbol;   // 0-255 a literal, 257-285 a length
    uint8_t distanceCode;
    uint16_t length;
    uint16_t distance;
};

// A prefix code: each symbol's length and its bits, reversed for the bit writer.
struct Code {
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> bits;
};

// The canonical codes of `code.lengths` (RFC 1951, 3.2.2).
void AssignCodes(Code& code)
{
    std::array<uint16_t, kMaxCodeLength + 1> count{};
    for (const uint8_t length : code.lengths) {
        ++count[length];
    }
    count[0] = 0;
    std::array<uint16_t, kMaxCodeLength + 1> next{};
    uint16_t value = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        value = static_cast<uint16_t>((value + count[length - 1]) << 1);
        next[length] = value;
    }
    code.bits.assign(code.lengths.size(), 0);
    for (size_t symbol = 0; symbol < code.lengths.size(); ++symbol) {
        const int length = code.lengths[symbol];
        if (length == 0) {
            continue;
        }
        const uint32_t canonical = next[length]++;
        uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) {
            reversed = (reversed << 1) | ((canonical >> i) & 1);
        }
        code.bits[symbol] = static_cast<uint16_t>(reversed);
    }
}

}  // namespace

std::vector<uint8_t> LimitedCodeLengths(const std::vector<uint32_t>& counts, int limit)
{
    std::vector<uint8_t> lengths(counts.size(), 0);
    std::vector<std::pair<uint64_t, int>> leaves;
    for (size_t symbol = 0; symbol < counts.size(); ++symbol) {
        if (counts[symbol] > 0) {
            leaves.emplace_back(counts[symbol], static_cast<int>(symbol));
        }
    }
    if (leaves.size() < 2) {
        const int used = leaves.empty() ? 0 : leaves[0].second;
        lengths[used] = 1;
        lengths[used == 0 ? 1 : 0] = 1;
        return lengths;
    }
    std::sort(leaves.begin(), leaves.end());
    const size_t n = leaves.size();

    // levels[j]: the leaves merged with the packages of levels[j - 1], by weight; each entry's
    // weight, and whether it is a leaf.
    std::vector<std::vector<std::pair<uint64_t, bool>>> levels(static_cast<size_t>(limit));
    for (const auto& leaf : leaves) {
        levels[0].emplace_back(leaf.first, true);
    }
    for (size_t j = 1; j < levels.size(); ++j) {
        const auto& below = levels[j - 1];
        auto& merged = levels[j];
        merged.reserve(n + below.size() / 2);
        size_t leaf = 0;
        size_t package = 0;
        while (leaf < n || package + 1 < below.size()) {
            const bool packageLeft = package + 1 < below.size();
            const uint64_t packageWeight =
                packageLeft ? below[package].first + below[package + 1].first : 0;
            if (leaf < n && (!packageLeft || leaves[leaf].first <= packageWeight)) {
                merged.emplace_back(leaves[leaf++].first, true);
            } else {
                merged.emplace_back(packageWeight, false);
                package += 2;
            }
        }
    }
    // The first 2n - 2 entries of the top level are taken; a package taken takes both of its
    // entries below, and every leaf taken lengthens its symbol's code by one bit.
    size_t taken = 2 * n - 2;
    for (size_t j = levels.size(); j-- > 0;) {
        size_t leavesTaken = 0;
        size_t packagesTaken = 0;
        for (size_t k = 0; k < taken; ++k) {
            (levels[j][k].second ? leavesTaken : packagesTaken) += 1;
        }
        for (size_t k = 0; k < leavesTaken; ++k) {
            ++lengths[static_cast<size_t>(leaves[k].second)];
        }
        taken = 2 * packagesTaken;
    }
    return lengths;
}

namespace {

Code MakeCode(std::vector<uint8_t> lengths)
{
    Code code;
    code.lengths = std::move(lengths);
    AssignCodes(code);
    return code;
}

const Code& FixedLiteralCode()
{
    static const Code code = [] {
        std::vector<uint8_t> lengths(kLiteralCodes, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        return MakeCode(std::move(lengths));
    }();
    return code;
}

const Code& FixedDistanceCode()
{
    static const Code code = MakeCode(std::vector<uint8_t>(kDistanceCodes, 5));
    return code;
}

// A symbol of the code-length alphabet: a length (0-15), or a repeat (16-18) with its count.
struct LengthSymbol {
    uint8_t symbol;
    uint8_t extra;
};

constexpr std::array<uint8_t, kCodeLengthCodes> kLengthSymbolExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

// The literal and distance lengths as one run-length coded sequence (RFC 1951, 3.2.7).
std::vector<LengthSymbol> RunLengths(const std::vector<uint8_t>& lengths)
{
    std::vector<LengthSymbol> out;
    for (size_t at = 0; at < lengths.size();) {
        const uint8_t value = lengths[at];
        size_t run = 1;
        while (at + run < lengths.size() && lengths[at + run] == value) {
            ++run;
        }
        at += run;
        if (value == 0) {
            for (; run >= 11; run -= std::min<size_t>(run, 138)) {
                out.push_back({18, static_cast<uint8_t>(std::min<size_t>(run, 138) - 11)});
            }
            if (run >= 3) {
                out.push_back({17, static_cast<uint8_t>(run - 3)});
                run = 0;
            }
        } else {
            out.push_back({value, 0});
            --run;
            for (; run >= 3; run -= std::min<size_t>(run, 6)) {
                out.push_back({16, static_cast<uint8_t>(std::min<size_t>(run, 6) - 3)});
            }
        }
        for (; run > 0; --run) {
            out.push_back({value, 0});
        }
    }
    return out;
}

// Tokens per block: each block gets the code that suits its part of the data.
constexpr size_t kBlockTokens = size_t{1} << 14;
// Stored blocks hold at most this many bytes each.
constexpr size_t kMaxStoredBytes = 65535;

class BlockWriter {
public:
    explicit BlockWriter(BitWriter& bits) : m_bits(bits) {}

    // `count` tokens, which stand for `bytes`, as the block that takes the fewest bits (stored,
    // as many blocks as 65535 bytes a block need).
    void Write(const Token* tokens, size_t count, const uint8_t* bytes, size_t byteCount,
               bool final)
    {
        std::vector<uint32_t> literalCounts(kLiteralCodes - 2, 0);
        std::vector<uint32_t> distanceCounts(kDistanceCodes, 0);
        uint64_t extraBits = 0;
        for (size_t i = 0; i < count; ++i) {
            const Token& t = tokens[i];
            ++literalCounts[t.symbol];
            if (t.distance != 0) {
                ++distanceCounts[t.distanceCode];
                extraBits += kLengthExtra[t.symbol - 257] + kDistanceExtra[t.distanceCode];
            }
        }
        literalCounts[kEndOfBlock] = 1;

        const Code literal = MakeCode(LimitedCodeLengths(literalCounts, kMaxCodeLength));
        const Code distance = MakeCode(LimitedCodeLengths(distanceCounts, kMaxCodeLength));
        size_t literalUsed = 286;
        while (literalUsed > 257 && literal.lengths[literalUsed - 1] == 0) {
            --literalUsed;
        }
        size_t distanceUsed = kDistanceCodes;
        while (distanceUsed > 1 && distance.lengths[distanceUsed - 1] == 0) {
            --distanceUsed;
        }
        std::vector<uint8_t> allLengths(literal.lengths.begin(),
                                        literal.lengths.begin() + static_cast<ptrdiff_t>(literalUsed));
        allLengths.insert(allLengths.end(), distance.lengths.begin(),
                          distance.lengths.begin() + static_cast<ptrdiff_t>(distanceUsed));
        const std::vector<LengthSymbol> runs = RunLengths(allLengths);
        std::vector<uint32_t> runCounts(kCodeLengthCodes, 0);
        for (const LengthSymbol& run : runs) {
            ++runCounts[run.symbol];
        }
        const Code lengthCode = MakeCode(LimitedCodeLengths(runCounts, kMaxCodeLengthCodeLength));
        size_t lengthCodesSent = kCodeLengthCodes;
        while (lengthCodesSent > 4 &&
               lengthCode.lengths[kCodeLengthOrder[lengthCodesSent - 1]] == 0) {
            --lengthCodesSent;
        }

        uint64_t dynamicBits = 3 + 5 + 5 + 4 + 3 * lengthCodesSent + extraBits;
        for (int s = 0; s < kCodeLengthCodes; ++s) {
            dynamicBits += uint64_t{runCounts[s]} * (lengthCode.lengths[s] + kLengthSymbolExtraBits[s]);
        }
        uint64_t fixedBits = 3 + extraBits;
        for (size_t s = 0; s < literalCounts.size(); ++s) {
            dynamicBits += uint64_t{literalCounts[s]} * literal.lengths[s];
            fixedBits += uint64_t{literalCounts[s]} * FixedLiteralCode().lengths[s];
        }
        for (int s = 0; s < kDistanceCodes; ++s) {
            dynamicBits += uint64_t{distanceCounts[s]} * distance.lengths[s];
            fixedBits += uint64_t{distanceCounts[s]} * FixedDistanceCode().lengths[s];
        }
        // Each stored block: its header, the padding to a byte, LEN and NLEN, the bytes.
        const size_t storedBlocks = std::max<size_t>(1, (byteCount + kMaxStoredBytes - 1) / kMaxStoredBytes);
        const uint64_t storedBits = 3 + static_cast<uint64_t>((8 - (m_bits.Pending() + 3) % 8) % 8) +
                                    (storedBlocks - 1) * 8 + storedBlocks * 32 + uint64_t{8} * byteCount;

        if (storedBits < fixedBits && storedBits < dynamicBits) {
            WriteStored(bytes, byteCount, final);
            return;
        }
        m_bits.Put(final ? 1 : 0, 1);
        if (fixedBits <= dynamicBits) {
            m_bits.Put(1, 2);
            WriteTokens(tokens, count, FixedLiteralCode(), FixedDistanceCode());
            return;
        }
        m_bits.Put(2, 2);
        m_bits.Put(static_cast<uint32_t>(literalUsed - 257), 5);
        m_bits.Put(static_cast<uint32_t>(distanceUsed - 1), 5);
        m_bits.Put(static_cast<uint32_t>(lengthCodesSent - 4), 4);
        for (size_t i = 0; i < lengthCodesSent; ++i) {
            m_bits.Put(lengthCode.lengths[kCodeLengthOrder[i]], 3);
        }
        for (const LengthSymbol& run : runs) {
            m_bits.Put(lengthCode.bits[run.symbol], lengthCode.lengths[run.symbol]);
            m_bits.Put(run.extra, kLengthSymbolExtraBits[run.symbol]);
        }
        WriteTokens(tokens, count, literal, distance);
    }

private:
    void WriteStored(const uint8_t* bytes, size_t byteCount, bool final)
    {
        size_t at = 0;
        do {
            const size_t size = std::min(kMaxStoredBytes, byteCount - at);
            m_bits.Put(final && at + size == byteCount ? 1 : 0, 1);
            m_bits.Put(0, 2);
            m_bits.Align();
            m_bits.Put(static_cast<uint32_t>(size), 16);
            m_bits.Put(static_cast<uint32_t>(~size & 0xFFFF), 16);
            m_bits.PutBytes(bytes + at, size);
            at += size;
        } while (at < byteCount);
    }

    void WriteTokens(const Token* tokens, size_t count, const Code& literal, const Code& distance)
    {
        for (size_t i = 0; i < count; ++i) {
            const Token& t = tokens[i];
            m_bits.Put(literal.bits[t.symbol], literal.lengths[t.symbol]);
            if (t.distance != 0) {
                const int lengthCode = t.symbol - 257;
                m_bits.Put(static_cast<uint32_t>(t.length - kLengthBase[lengthCode]),
                           kLengthExtra[lengthCode]);
                m_bits.Put(distance.bits[t.distanceCode], distance.lengths[t.distanceCode]);
                m_bits.Put(static_cast<uint32_t>(t.distance - kDistanceBase[t.distanceCode]),
                           kDistanceExtra[t.distanceCode]);
            }
        }
        m_bits.Put(literal.bits[kEndOfBlock], literal.lengths[kEndOfBlock]);
    }

    BitWriter& m_bits;
};

// How many of the first `most` bytes at `a` and at `b` are the same; eight at a time while eight
// are left.
int CommonLength(const uint8_t* a, const uint8_t* b, int most)
{
    int length = 0;
    for (; length + 8 <= most; length += 8) {
        uint64_t x = 0;
        uint64_t y = 0;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y) {
            // The first differing byte, whatever the byte order of the machine.
            for (; a[length] == b[length]; ++length) {
            }
            return length;
        }
    }
    for (; length < most && a[length] == b[length]; ++length) {
    }
    return length;
}

// Finds earlier places with the same bytes through hash chains of three-byte keys. A place is
// in the chains once InsertUpTo has passed it.
class MatchFinder {
public:
    explicit MatchFinder(const std::vector<uint8_t>& data)
        : m_data(data), m_head(size_t{1} << kHashBits, -1), m_previous(kWindow, -1)
    {
    }

    // Puts every place before `end` into the chains.
    void InsertUpTo(size_t end)
    {
        const size_t last = std::min(end, m_data.size() >= kMinMatch ? m_data.size() - kMinMatch + 1 : 0);
        for (; m_inserted < last; ++m_inserted) {
            const uint32_t h = Hash(m_inserted);
            m_previous[m_inserted & (kWindow - 1)] = m_head[h];
            m_head[h] = static_cast<int32_t>(m_inserted);
        }
        m_inserted = std::max(m_inserted, end);
    }

    struct Match {
        int length = 0;
        int distance = 0;
    };

    // The longest match at `at` of at least `better` + 1 bytes among the `chain` newest places,
    // the nearest of equal length; none if shorter.
    Match Find(size_t at, int better, int chain) const
    {
        Match best;
        const size_t n = m_data.size();
        if (at + kMinMatch > n) {
            return best;
        }
        const int maxLength = static_cast<int>(std::min<size_t>(kMaxMatch, n - at));
        if (better >= maxLength) {
            return best;
        }
        int bestLength = std::max(better, kMinMatch - 1);
        const uint8_t* here = m_data.data() + at;
        int32_t candidate = m_head[Hash(at)];
        for (; chain > 0 && candidate >= 0 && at - static_cast<size_t>(candidate) <= kWindow;
             --chain) {
            const size_t from = static_cast<size_t>(candidate);
            const uint8_t* there = m_data.data() + from;
            // Only a place that matches past the best so far is measured.
            if (there[bestLength] == here[bestLength] && there[bestLength - 1] == here[bestLength - 1] &&
                there[0] == here[0] && there[1] == here[1]) {
                const int length = CommonLength(there, here, maxLength);
                if (length > bestLength) {
                    bestLength = length;
                    best = {length, static_cast<int>(at - from)};
                    if (length == maxLength) {
                        break;
                    }
                }
            }
            const int32_t next = m_previous[from & (kWindow - 1)];
            if (next >= candidate) {
                break;  // the slot was taken by a newer place: the chain ends here
            }
            candidate = next;
        }
        return best;
    }

private:
    uint32_t Hash(size_t at) const
    {
        const uint32_t key =
            (uint32_t{m_data[at]} << 16) | (uint32_t{m_data[at + 1]} << 8) | m_data[at + 2];
        return (key * 2654435761u) >> (32 - kHashBits);
    }

    const std::vector<uint8_t>& m_data;
    std::vector<int32_t> m_head;
    std::vector<int32_t> m_previous;
    size_t m_inserted = 0;
};

Token LiteralToken(uint8_t byte)
{
    return {byte, 0, 0, 0};
}

Token MatchToken(int length, int distance)
{
    return {static_cast<uint16_t>(257 + kLengthCode[static_cast<size_t>(length)]),
            static_cast<uint8_t>(DistanceCode(distance)), static_cast<uint16_t>(length),
            static_cast<uint16_t>(distance)};
}

// The tokens of `data`, matched lazily: a match is put off by one byte when the next place has
// a longer one.
std::vector<Token> Tokens(const std::vector<uint8_t>& data)
{
    std::vector<Token> tokens;
    tokens.reserve(data.size() / 8 + 16);
    MatchFinder finder(data);
    const size_t n = data.size();
    size_t at = 0;
    MatchFinder::Match match;
    bool found = false;  // whether `match` is the one at `at`
    while (at < n) {
        if (!found) {
            finder.InsertUpTo(at);
            match = finder.Find(at, 0, kMaxChain);
        }
        found = false;
        if (match.length < kMinMatch) {
            tokens.push_back(LiteralToken(data[at]));
            ++at;
            continue;
        }
        if (match.length < kLazyLength) {
            finder.InsertUpTo(at + 1);
            const MatchFinder::Match next = finder.Find(at + 1, match.length, kLazyChain);
            if (next.length > match.length) {
                tokens.push_back(LiteralToken(data[at]));
                ++at;
                match = next;
                found = true;
                continue;
            }
        }
        tokens.push_back(MatchToken(match.length, match.distance));
        at += static_cast<size_t>(match.length);
    }
    return tokens;
}

}  // namespace

// The zlib stream of `data`: blocks of kBlockTokens tokens, each with the fixed codes, its
// own codes or stored, whichever is shortest.
std::string ZlibStream(const std::vector<uint8_t>& data)
{
    std::string out;
    out.reserve(data.size() / 8 + 64);
    // 32 KiB window, deflate; the check bits make 0x7801 a multiple of 31.
    out.push_back(static_cast<char>(0x78));
    out.push_back(static_cast<char>(0x01));
    BitWriter bits(out);
    BlockWriter blocks(bits);

    const std::vector<Token> tokens = Tokens(data);
    size_t byteAt = 0;
    size_t first = 0;
    do {
        const size_t count = std::min(kBlockTokens, tokens.size() - first);
        size_t byteCount = 0;
        for (size_t i = first; i < first + count; ++i) {
            byteCount += tokens[i].distance == 0 ? 1 : tokens[i].length;
        }
        blocks.Write(tokens.data() + first, count, data.data() + byteAt, byteCount,
                     first + count == tokens.size());
        first += count;
        byteAt += byteCount;
    } while (first < tokens.size());
    bits.Align();
    const uint32_t check = Adler32(data);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((check >> shift) & 0xFF));
    }
    return out;
}
