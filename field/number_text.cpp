#include "field/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips leading white space and an optional sign; returns where the digits start.
size_t SkipSpaceAndSign(std::string_view text, bool& negative)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return i;
}

// The power of ten of the leading digit of a well-formed unsigned decimal, saturated; only its
// sign matters to the caller.
int64_t DecimalExponent(std::string_view number)
{
    int64_t leading = 0;
    size_t i = 0;
    while (i < number.size() && number[i] == '0') {
        ++i;
    }
    int64_t integerDigits = 0;
    while (i < number.size() && IsDigit(number[i])) {
        ++integerDigits;
        ++i;
    }
    if (integerDigits > 0) {
        leading = integerDigits - 1;
    } else if (i < number.size() && number[i] == '.') {
        ++i;
        int64_t zeros = 0;
        while (i < number.size() && number[i] == '0') {
            ++zeros;
            ++i;
        }
        leading = -(zeros + 1);
    }
    while (i < number.size() && number[i] != 'e' && number[i] != 'E') {
        ++i;
    }
    int64_t exponent = 0;
    if (i < number.size()) {
        ++i;
        bool negative = false;
        if (number[i] == '+' || number[i] == '-') {
            negative = number[i] == '-';
            ++i;
        }
        while (i < number.size() && exponent < 1'000'000'000) {
            exponent = exponent * 10 + (number[i] - '0');
            ++i;
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return leading + exponent;
}

}  // namespace

double ReadDecimal(std::string_view text)
{
    bool negative = false;
    size_t i = SkipSpaceAndSign(text, negative);
    // from_chars takes no sign of its own here, so the number starts after it.
    const size_t start = i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return 0.0;
    }
    size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) {
                ++j;
            }
            end = j;
        }
    }

    constexpr double kFloatMax = std::numeric_limits<float>::max();
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + end, value,
                                           std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large, or too small to be anything but zero.
        value = DecimalExponent(text.substr(start, end - start)) > 0 ? kFloatMax : 0.0;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    if (value > kFloatMax) {
        value = kFloatMax;
    }
    return negative ? -value : value;
}

int32_t ReadInteger(std::string_view text)
{
    bool negative = false;
    size_t i = SkipSpaceAndSign(text, negative);
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    while (i < text.size() && IsDigit(text[i])) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit) {
            value = kLimit;
        }
        ++i;
    }
    if (negative) {
        value = -value;
    }
    if (value > std::numeric_limits<int32_t>::max()) {
        value = std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

std::string FormatFixed(double value, int decimals)
{
    if (std::isnan(value)) {
        return std::signbit(value) ? "-nan" : "nan";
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

std::string FormatShortest(float value)
{
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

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
