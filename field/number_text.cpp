#include "field/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "tools/char_class.h"

namespace {

constexpr double kFloatMax = std::numeric_limits<float>::max();

constinit thread_local uint64_t t_charactersRead = 0;

// The short way: up to this many significant digits, scaled by a power of ten from 10^-22 to
// 10^22, the powers that a double holds exactly.
constexpr size_t kShortDigits = 15;
constexpr int64_t kExactPowers = 22;

// `digits` times 10^scale, for digits below 10^15 < 2^53 and |scale| <= kExactPowers. A double
// holds both factors exactly, so the one multiplication or division rounds the exact value once,
// as the standard library's correctly rounded reading does: the result is the same double.
double ScaleShort(uint64_t digits, int64_t scale)
{
    static constexpr double kPowers[kExactPowers + 1] = {
        1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
    };
    const double whole = static_cast<double>(digits);
    return scale < 0 ? whole / kPowers[-scale] : whole * kPowers[scale];
}

// Reads a text that begins with a short plain decimal (an optional sign, digits with at most one
// point among them, no exponent) into `value` and returns true; any other text is left to the
// scan below. The characters after the number count for nothing, as they do there.
bool ReadShortDecimal(std::string_view text, double& value)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        ++i;
    }
    uint64_t digits = 0;
    size_t significant = 0;
    int64_t fractionDigits = 0;
    bool point = false;
    bool anyDigit = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            anyDigit = true;
            if (significant > 0 || c != '0') {
                if (++significant > kShortDigits) {
                    return false;
                }
                digits = digits * 10 + static_cast<uint64_t>(c - '0');
            }
            fractionDigits += point ? 1 : 0;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit || fractionDigits > kExactPowers ||
        (i < text.size() && (text[i] == 'e' || text[i] == 'E'))) {
        return false;
    }
    t_charactersRead += text.size();
    const double magnitude = ScaleShort(digits, -fractionDigits);
    value = negative ? -magnitude : magnitude;
    return true;
}

// A decimal read one character at a time. What the text read so far means is kept in a fixed
// amount of state, so a text that grows at its end costs only its growth, and every character
// after the number ends costs nothing.
class DecimalScan {
public:
    // Reads `more`, the characters that follow the ones read before.
    void Feed(std::string_view more);
    // The value of everything read so far, as ReadDecimal gives it for that text.
    double Value(DecimalPath path = DecimalPath::Fast);

private:
    enum class Stage : uint8_t {
        Space,           // leading white space
        Sign,            // after the sign
        Whole,           // in the digits before the point
        Fraction,        // after the point
        ExponentMark,    // after e or E
        ExponentSign,    // after the exponent's sign
        ExponentDigits,  // in the exponent's digits
        Done,            // the number has ended; the rest of the text does not count
    };

    // A double is rounded correctly from its first 767 significant digits and whether any
    // further digit is not zero, so the digits past the kept ones come down to one flag.
    static constexpr size_t kKeptDigits = 800;
    // The exponent saturates far beyond any power a double or a text's length can reach.
    static constexpr int64_t kExponentLimit = 1'000'000'000'000'000;

    void MantissaDigit(char c, bool whole);
    void ExponentDigit(char c);
    double Compute(int64_t power, DecimalPath path) const;
    double ComputeShort(int64_t scale) const;

    Stage m_stage = Stage::Space;
    bool m_negative = false;
    bool m_anyDigit = false;        // a digit of the mantissa, zero or not
    bool m_nonZeroDropped = false;  // a non-zero significant digit past the kept ones
    bool m_exponentDigit = false;   // the exponent has a digit, so it counts
    bool m_exponentNegative = false;
    size_t m_kept = 0;              // significant digits kept, from the first non-zero one
    int64_t m_fractionZeros = 0;    // zeros after the point before the first significant digit
    int64_t m_leadPower = 0;        // the power of ten of the first significant digit
    int64_t m_exponent = 0;
    std::array<char, kKeptDigits> m_digits{};

    // The last value worked out and what it depended on: typing more zeros or digits that no
    // longer matter gives it back without working it out again.
    bool m_known = false;
    size_t m_knownKept = 0;
    bool m_knownDropped = false;
    int64_t m_knownPower = 0;
    double m_knownValue = 0.0;
};

void DecimalScan::MantissaDigit(char c, bool whole)
{
    m_anyDigit = true;
    if (m_kept == 0) {
        // Zeros before the first significant digit only place it.
        if (c == '0') {
            m_fractionZeros += whole ? 0 : 1;
            return;
        }
        m_leadPower = whole ? 0 : -(m_fractionZeros + 1);
        m_digits[m_kept++] = c;
        return;
    }
    if (whole) {
        ++m_leadPower;
    }
    if (m_kept < kKeptDigits) {
        m_digits[m_kept++] = c;
    } else if (c != '0') {
        m_nonZeroDropped = true;
    }
}

void DecimalScan::ExponentDigit(char c)
{
    m_exponentDigit = true;
    if (m_exponent < kExponentLimit) {
        m_exponent = m_exponent * 10 + (c - '0');
    }
}

void DecimalScan::Feed(std::string_view more)
{
    t_charactersRead += more.size();
    for (const char c : more) {
        switch (m_stage) {
        case Stage::Space:
            if (IsSpace(c)) {
                continue;
            }
            if (c == '+' || c == '-') {
                m_negative = c == '-';
                m_stage = Stage::Sign;
                continue;
            }
            [[fallthrough]];
        case Stage::Sign:
            if (IsDigit(c)) {
                m_stage = Stage::Whole;
                MantissaDigit(c, true);
            } else {
                m_stage = c == '.' ? Stage::Fraction : Stage::Done;
            }
            break;
        case Stage::Whole:
            if (IsDigit(c)) {
                MantissaDigit(c, true);
            } else if (c == '.') {
                m_stage = Stage::Fraction;
            } else {
                m_stage = c == 'e' || c == 'E' ? Stage::ExponentMark : Stage::Done;
            }
            break;
        case Stage::Fraction:
            if (IsDigit(c)) {
                MantissaDigit(c, false);
            } else {
                m_stage = (c == 'e' || c == 'E') && m_anyDigit ? Stage::ExponentMark
                                                                 : Stage::Done;
            }
            break;
        case Stage::ExponentMark:
            if (c == '+' || c == '-') {
                m_exponentNegative = c == '-';
                m_stage = Stage::ExponentSign;
                break;
            }
            [[fallthrough]];
        case Stage::ExponentSign:
        case Stage::ExponentDigits:
            if (IsDigit(c)) {
                m_stage = Stage::ExponentDigits;
                ExponentDigit(c);
            } else {
                m_stage = Stage::Done;
            }
            break;
        case Stage::Done:
            return;
        }
    }
}

double DecimalScan::Value(DecimalPath path)
{
    if (!m_anyDigit) {
        return 0.0;
    }
    const int64_t exponent =
        m_exponentDigit ? (m_exponentNegative ? -m_exponent : m_exponent) : 0;
    const int64_t power = m_leadPower + exponent;
    if (!m_known || m_knownKept != m_kept || m_knownDropped != m_nonZeroDropped ||
        m_knownPower != power) {
        const double magnitude = Compute(power, path);
        m_knownValue = m_negative ? -magnitude : magnitude;
        m_known = true;
        m_knownKept = m_kept;
        m_knownDropped = m_nonZeroDropped;
        m_knownPower = power;
    }
    return m_knownValue;
}

// The magnitude of the number whose first significant digit has the power of ten `power`.
double DecimalScan::Compute(int64_t power, DecimalPath path) const
{
    if (m_kept == 0) {
        return 0.0;
    }
    if (path == DecimalPath::Fast && m_kept <= kShortDigits && !m_nonZeroDropped) {
        const int64_t scale = power - static_cast<int64_t>(m_kept - 1);
        if (scale >= -kExactPowers && scale <= kExactPowers) {
            return ComputeShort(scale);
        }
    }
    // From 10^39 on the value is beyond the float range whatever the digits; below 10^-400 it
    // is less than half the smallest double.
    if (power >= 39) {
        return kFloatMax;
    }
    if (power < -400) {
        return 0.0;
    }
    // The kept digits as an integer, one non-zero digit for the dropped ones, and the scale.
    std::array<char, kKeptDigits + 32> text{};
    size_t length = 0;
    for (size_t i = 0; i < m_kept; ++i) {
        text[length++] = m_digits[i];
    }
    if (m_nonZeroDropped) {
        text[length++] = '1';
    }
    const int64_t scale = power - static_cast<int64_t>(length - 1);
    text[length++] = 'e';
    const auto written = std::to_chars(text.data() + length, text.data() + text.size(), scale);
    double value = 0.0;
    const auto [ptr, ec] =
        std::from_chars(text.data(), written.ptr, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large, or too small to be anything but zero.
        value = power > 0 ? kFloatMax : 0.0;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    return value > kFloatMax ? kFloatMax : value;
}

// The kept digits times 10^scale, the short way.
double DecimalScan::ComputeShort(int64_t scale) const
{
    uint64_t digits = 0;
    for (size_t i = 0; i < m_kept; ++i) {
        digits = digits * 10 + static_cast<uint64_t>(m_digits[i] - '0');
    }
    const double value = ScaleShort(digits, scale);
    return value > kFloatMax ? kFloatMax : value;
}

// An integer read one character at a time, as DecimalScan reads a decimal.
class IntegerScan {
public:
    void Feed(std::string_view more);
    int32_t Value() const;

private:
    enum class Stage : uint8_t { Space, Sign, Digits, Done };
    // One past the largest int32_t: enough to saturate at either end.
    static constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;

    Stage m_stage = Stage::Space;
    bool m_negative = false;
    int64_t m_value = 0;
};

void IntegerScan::Feed(std::string_view more)
{
    t_charactersRead += more.size();
    for (const char c : more) {
        switch (m_stage) {
        case Stage::Space:
            if (IsSpace(c)) {
                continue;
            }
            if (c == '+' || c == '-') {
                m_negative = c == '-';
                m_stage = Stage::Sign;
                continue;
            }
            [[fallthrough]];
        case Stage::Sign:
        case Stage::Digits:
            if (IsDigit(c)) {
                m_stage = Stage::Digits;
                m_value = m_value * 10 + (c - '0');
                if (m_value > kLimit) {
                    m_value = kLimit;
                }
            } else {
                m_stage = Stage::Done;
            }
            break;
        case Stage::Done:
            return;
        }
    }
}

int32_t IntegerScan::Value() const
{
    const int64_t value = m_negative ? -m_value : m_value;
    return static_cast<int32_t>(value < kLimit ? value : kLimit - 1);
}

// The scans of the texts read last, by stamp. A slot is taken over by the stamp read least
// recently when a new one comes.
template <class Scan>
class ScanCache {
public:
    Scan& Read(std::string_view text, uint64_t stamp)
    {
        ++m_clock;
        Slot* slot = nullptr;
        for (Slot& candidate : m_slots) {
            if (candidate.stamp == stamp) {
                slot = &candidate;
                break;
            }
        }
        if (slot == nullptr || text.size() < slot->read) {
            if (slot == nullptr) {
                slot = &m_slots[0];
                for (Slot& candidate : m_slots) {
                    if (candidate.lastUse < slot->lastUse) {
                        slot = &candidate;
                    }
                }
            }
            slot->stamp = stamp;
            slot->read = 0;
            slot->scan = Scan{};
        }
        slot->scan.Feed(text.substr(slot->read));
        slot->read = text.size();
        slot->lastUse = m_clock;
        return slot->scan;
    }

private:
    struct Slot {
        uint64_t stamp = 0;
        size_t read = 0;  // the length of the text read under the stamp
        uint64_t lastUse = 0;
        Scan scan;
    };

    // More than the boxes that one handler reads, with room for a second window.
    std::array<Slot, 16> m_slots{};
    uint64_t m_clock = 0;
};

constinit thread_local ScanCache<DecimalScan> t_decimalScans;
constinit thread_local ScanCache<IntegerScan> t_integerScans;

// to_chars's shortest form: the fewest digits that read back to the same value.
template <class Value>
std::string ShortestText(Value value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

uint64_t CharactersRead() { return t_charactersRead; }

double ReadDecimal(std::string_view text)
{
    return ReadDecimal(text, DecimalPath::Fast);
}

double ReadDecimal(std::string_view text, DecimalPath path)
{
    double value = 0.0;
    if (path == DecimalPath::Fast && ReadShortDecimal(text, value)) {
        return value;
    }
    DecimalScan scan;
    scan.Feed(text);
    return scan.Value(path);
}

int32_t ReadInteger(std::string_view text)
{
    IntegerScan scan;
    scan.Feed(text);
    return scan.Value();
}

double ReadDecimal(std::string_view text, uint64_t stamp)
{
    if (stamp == 0) {
        return ReadDecimal(text);
    }
    return t_decimalScans.Read(text, stamp).Value();
}

int32_t ReadInteger(std::string_view text, uint64_t stamp)
{
    if (stamp == 0) {
        return ReadInteger(text);
    }
    return t_integerScans.Read(text, stamp).Value();
}

std::string FormatFixed(double value, int decimals)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Enough for the fixed rendering of any double with up to 20 decimals.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

std::string IntegerText(int64_t value)
{
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string FormatShortest(float value) { return ShortestText(value); }

std::string FormatShortest(double value) { return ShortestText(value); }

FixedText FormatFloatFixed6(float value)
{
    FixedText text{};
    if (!std::isfinite(value)) {
        const std::string_view word = std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
        word.copy(text.chars, word.size());
        text.length = static_cast<unsigned char>(word.size());
        return text;
    }
    const auto result = std::to_chars(text.chars, text.chars + sizeof(text.chars),
                                      static_cast<double>(value), std::chars_format::fixed, 6);
    text.length = static_cast<unsigned char>(result.ptr - text.chars);
    return text;
}
