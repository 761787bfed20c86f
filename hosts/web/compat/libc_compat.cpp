#include "hosts/web/compat/libc_compat.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include <sys/stat.h>

extern "C" int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath,
                         unsigned flags)
{
    if ((flags & ~RENAME_NOREPLACE) != 0) {
        errno = EINVAL;
        return -1;
    }
    if ((flags & RENAME_NOREPLACE) != 0) {
        // The page runs on one thread and its file system is its own, so nothing can take the
        // name between this look and the rename.
        struct stat status {};
        if (fstatat(newDir, newPath, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
            return -1;
        }
        if (errno != ENOENT) {
            return -1;
        }
    }
    return renameat(oldDir, oldPath, newDir, newPath);
}

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
namespace std {

namespace {

bool StartsNumber(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; }

to_chars_result Copy(char* first, char* last, const char* text, int length)
{
    if (length < 0 || length > last - first) {
        return {last, errc::value_too_large};
    }
    memcpy(first, text, static_cast<size_t>(length));
    return {first + length, errc()};
}

}  // namespace

from_chars_result from_chars(const char* first, const char* last, double& value,
                             chars_format format)
{
    // Only what strtod and from_chars read alike: decimal digits, a point, an exponent. Words
    // (inf, nan) and hexadecimal are left to no one: the program never passes them.
    if (first == last || !StartsNumber(*first) || format != chars_format::general) {
        return {first, errc::invalid_argument};
    }
    const std::string text(first, last);
    for (const char c : text) {
        if (!StartsNumber(c) && c != 'e' && c != 'E' && c != '+') {
            return {first, errc::invalid_argument};
        }
    }
    errno = 0;
    char* end = nullptr;
    const double read = strtod(text.c_str(), &end);
    if (end == text.c_str()) {
        return {first, errc::invalid_argument};
    }
    const char* const stop = first + (end - text.c_str());
    // Beyond the range either way: overflow, or a non-zero text that reads as zero. strtod also
    // says ERANGE for a subnormal result, which from_chars returns as it is, as the desktop's
    // does.
    if (errno == ERANGE && (read == 0.0 || std::isinf(read))) {
        return {stop, errc::result_out_of_range};
    }
    value = read;
    return {stop, errc()};
}

namespace {

// The shortest text of a float or a double, as to_chars gives it.
template <class Value>
to_chars_result ShortestChars(char* first, char* last, Value value)
{
    // The correctly rounded digits of the fewest that read back, in the shorter of the plain and
    // the scientific form; of two texts as short, the nearer to the value, so a value written
    // plain with more integer digits than those is written whole (1777631744, not 1777631700).
    constexpr int kMaxDigits = std::numeric_limits<Value>::max_digits10;
    const auto readBack = [](const char* text) -> Value {
        if constexpr (std::is_same_v<Value, float>) {
            return strtof(text, nullptr);
        } else {
            return strtod(text, nullptr);
        }
    };
    char text[512];
    if (!std::isfinite(value)) {
        return Copy(first, last, text,
                    snprintf(text, sizeof text, "%s",
                             std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan")
                                               : (value < 0 ? "-inf" : "inf")));
    }
    for (int digits = 1; digits <= kMaxDigits; ++digits) {
        char scientific[64];
        snprintf(scientific, sizeof scientific, "%.*e", digits - 1, static_cast<double>(value));
        if (readBack(scientific) != value) {
            continue;
        }
        // The plain form, from the same digits, when it is no longer than the scientific one.
        const char* mantissa = scientific;
        std::string plain;
        if (*mantissa == '-') {
            plain += '-';
            ++mantissa;
        }
        std::string digitText;
        for (const char* c = mantissa; *c != 'e'; ++c) {
            if (*c != '.') {
                digitText += *c;
            }
        }
        const int exponent = atoi(strchr(scientific, 'e') + 1);
        if (exponent < 0) {
            plain += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digitText;
        } else if (exponent >= digits - 1) {
            // Of the texts with as many integer digits, the nearest is the value rounded to an
            // integer (the value itself from 2^24 on, 2^53 for a double), when that reads back.
            char whole[512];
            snprintf(whole, sizeof whole, "%.0f", static_cast<double>(value));
            const char* digitsOfWhole = whole[0] == '-' ? whole + 1 : whole;
            if (readBack(whole) == value &&
                strlen(digitsOfWhole) == static_cast<size_t>(exponent) + 1) {
                plain = whole;
            } else {
                plain += digitText + std::string(static_cast<size_t>(exponent - (digits - 1)), '0');
            }
        } else {
            plain += digitText.substr(0, static_cast<size_t>(exponent) + 1) + "." +
                     digitText.substr(static_cast<size_t>(exponent) + 1);
        }
        const int scientificLength = static_cast<int>(strlen(scientific));
        if (static_cast<int>(plain.size()) <= scientificLength) {
            return Copy(first, last, plain.c_str(), static_cast<int>(plain.size()));
        }
        return Copy(first, last, scientific, scientificLength);
    }
    return Copy(first, last, text,
                snprintf(text, sizeof text, "%.*g", kMaxDigits, static_cast<double>(value)));
}

}  // namespace

to_chars_result to_chars(char* first, char* last, float value)
{
    return ShortestChars(first, last, value);
}

to_chars_result to_chars(char* first, char* last, double value)
{
    return ShortestChars(first, last, value);
}

to_chars_result to_chars(char* first, char* last, double value, chars_format format,
                         int precision)
{
    if (format != chars_format::fixed || precision < 0 || precision > 100) {
        return {last, errc::invalid_argument};
    }
    char text[512];
    return Copy(first, last, text, snprintf(text, sizeof text, "%.*f", precision, value));
}

}  // namespace std
#endif
