#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Box texts and preset values are read and written the same way whatever the process locale.

// Reads the longest decimal at the start of `text`: leading white space, an optional sign,
// digits with an optional point and fraction, an optional exponent. Text that does not begin
// with a number reads as 0. No hexadecimal, no words for infinity or not-a-number. A value
// whose magnitude is beyond the float range reads as the largest float of its sign, so that
// every value read can be stored in a float; a value too small for a float rounds as usual.
double ReadDecimal(std::string_view text);

// Short decimals (up to 15 significant digits, scaled by at most 10^22 either way, as every
// number of a preset's cells is) are worked out with one multiplication or division; the plain
// path sends every decimal the long way, through the standard library's correctly rounded
// reading. Both give the same double for every text.
enum class DecimalPath { Fast, Plain };
double ReadDecimal(std::string_view text, DecimalPath path);

// Reads leading white space, an optional sign and decimal digits. Text without a digit after
// the optional sign reads as 0. Values beyond the 32-bit range saturate to its ends.
int32_t ReadInteger(std::string_view text);

// The same readings for a text that grows at its end, such as an edit box's text while the user
// types. `stamp` names the text's history: the caller promises that a text read again under the
// same stamp is the text read before with characters added at its end, and that no other text
// ever has that stamp. The readings of the last few stamps are kept (per thread), so such a read
// costs only the added characters. Stamp 0 keeps nothing. The results are exactly those of the
// functions above.
double ReadDecimal(std::string_view text, uint64_t stamp);
int32_t ReadInteger(std::string_view text, uint64_t stamp);

// The characters the readings above have been given on this thread so far, a measure of their
// work: a text read under its stamp after every keystroke is given to them once.
uint64_t CharactersRead();

// printf-style fixed notation with `decimals` digits after the point ("%.6f" and friends),
// always with a point as the separator. Infinity and not-a-number give "inf", "-inf", "nan".
// Every NaN is "nan": its sign and payload are the processor's and the compiler's (the NaN of
// inf - inf has the sign bit set on x86 and clear on ARM, POWER and s390x), so a text that
// showed them would differ between platforms and builds.
std::string FormatFixed(double value, int decimals);

// The same text written into a caller's buffer, for paths that must not allocate. The buffer
// holds the fixed rendering of any float with six decimals (47 characters).
struct FixedText {
    char chars[64];
    unsigned char length;
    std::string_view View() const { return std::string_view(chars, length); }
};
FixedText FormatFloatFixed6(float value);

// The shortest text that reads back to the same float; "nan" for every NaN, as above.
std::string FormatShortest(float value);

// The shortest text that reads back to the same double ("1e+38", "-0", "0.1"). Every value that
// ReadDecimal gives reads back from it bit for bit.
std::string FormatShortest(double value);

// An integer in decimal: a minus sign when negative, no leading zeros ("0" for zero). For the
// integers a double holds exactly, this is FormatFixed(value, 0).
std::string IntegerText(int64_t value);
