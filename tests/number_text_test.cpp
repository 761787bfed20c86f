// Reading and writing numbers: box texts and preset values, the same on every platform and in
// every locale.
#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "field/number_text.h"

namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

TEST(NumberText, ReadsDecimalPrefixOnly)
{
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"", 0.0},           {"abc", 0.0},         {".7", 0.7},         {"-.1", -0.1},
        {"  +2.5xyz", 2.5},  {"1e3", 1000.0},      {"1e", 1.0},         {"1e+", 1.0},
        {"2E-2", 0.02},      {".", 0.0},           {"-", 0.0},          {"e5", 0.0},
        {"nan", 0.0},        {"inf", 0.0},         {"-infinity", 0.0},  {"0x10", 0.0},
        {"1e999", kFloatMax}, {"-1e999", -kFloatMax}, {"1e-999", 0.0},  {"1e39", kFloatMax},
        {"0.00000000000000000000000000000000000000000000000000001e400", kFloatMax},
        {"123456789012345678901234567890123456789012345678901234567890", kFloatMax},
        {"\t\n 7", 7.0},
        // Below the smallest normal double the value rounds to a subnormal, as anywhere else,
        // and to zero only below half the smallest one.
        {"1e-310", 1e-310},
        {"-4.9406564584124654e-324", -std::numeric_limits<double>::denorm_min()},
        {"2.4e-324", 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::bit_cast<uint64_t>(ReadDecimal(c.text)), std::bit_cast<uint64_t>(c.expected))
            << '"' << c.text << "\" reads " << ReadDecimal(c.text) << ", not " << c.expected;
    }
}

// Short decimals take a shortcut past the long reading; it must give the same double for every
// text, at the edges of where it applies (15 and 16 digits, 10^22 and 10^23, zeros that count
// as digits or only place the point) and for random texts of every shape a preset or a box holds.
TEST(NumberText, ShortDecimalsReadTheSameAsTheLongWay)
{
    std::vector<std::string> texts = {
        "0.1", "-0.29", "   0.71", "+5e-1", "1e22", "1e23", "1e-22", "1e-23",
        "123456789012345", "1234567890123456", "999999999999999e22", "999999999999999e23",
        "9007199254740993", "0.000000000000000000000123456789012345", "1.00000000000000",
        "1.000000000000000", "100000000000000000000000", "0000000000000000000000001.5",
        "3.4028235e38", "3.4028236e38", "340282346638528859811704183484516925440",
        "1.17549435e-38", "1.4e-45", "7e-46", "4.9406564584124654e-324", "2.5e-324",
        "0.30000000000000004", "8.589973e9", "-0.0", "0e99", ".5e-22", "5.e22",
        " 0.5", "5.", ".5", "-.5", "+.e5", ".e5", "1.2.3", "12abc", "1.5e", "1.5E+", "-0",
        "0.0000000000000000000001", "0.00000000000000000000001", "00000000000000000000.5",
        "123456789012345.000", "-9999999999.99999", "0.69\n", "0.69\r", "--1", "+-1",
    };
    std::mt19937_64 random(20261217);
    const auto digits = [&random](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += static_cast<char>('0' + random() % 10);
        }
        return text;
    };
    for (int i = 0; i < 200000; ++i) {
        // Digits with a point somewhere in them and an exponent or none.
        std::string text = (random() % 2 ? "-" : "") + digits(1 + static_cast<int>(random() % 18));
        text.insert(random() % (text.size() + 1), ".");
        if (random() % 3 == 0) {
            text += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
        }
        if (random() % 8 == 0) {
            text += " .e-x"[random() % 5];
        }
        texts.push_back(text);
    }
    char buffer[64];
    for (int i = 0; i < 200000; ++i) {
        // Floats as the window and the presets write them, and doubles at every precision.
        const float value = std::bit_cast<float>(static_cast<uint32_t>(random()));
        std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
        texts.emplace_back(buffer);
        const double wide = std::bit_cast<double>(random());
        std::snprintf(buffer, sizeof buffer, "%.*g", 1 + static_cast<int>(random() % 17), wide);
        texts.emplace_back(buffer);
    }
    size_t wrong = 0;
    for (const std::string& text : texts) {
        const double fast = ReadDecimal(text, DecimalPath::Fast);
        const double plain = ReadDecimal(text, DecimalPath::Plain);
        if (std::bit_cast<uint64_t>(fast) != std::bit_cast<uint64_t>(plain) && ++wrong <= 5) {
            ADD_FAILURE() << '"' << text << "\" reads " << fast << ", the long way " << plain;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// A value and the shortest text that reads back as it.
template <class Value>
struct ShortestCase {
    Value value;
    const char* expected;
};

// The shortest text that reads back as the float; of two as short, the nearer. A float of ten
// integer digits is written whole, not rounded to its shortest digits and filled with zeros.
TEST(NumberText, ShortestTextIsTheNearestOfTheShortest)
{
    const ShortestCase<float> cases[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {0.1f, "0.1"},
        {-2.5f, "-2.5"},
        {1e10f, "1e+10"},
        {123456.7f, "123456.7"},
        {1777631744.0f, "1777631744"},
        {-4668713472.0f, "-4668713472"},
        {210967232.0f, "210967232"},
        {16777217.0f, "16777216"},
        {3.4028235e38f, "3.4028235e+38"},
        {1.17549435e-38f, "1.1754944e-38"},
        {1.4e-45f, "1e-45"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {-std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatShortest(c.value), c.expected) << c.expected;
    }
    // Every float reads back from its text.
    std::mt19937 random(20270102);
    for (int i = 0; i < 100000; ++i) {
        const float value = std::bit_cast<float>(static_cast<uint32_t>(random()));
        if (std::isfinite(value)) {
            const std::string text = FormatShortest(value);
            ASSERT_EQ(std::bit_cast<uint32_t>(std::strtof(text.c_str(), nullptr)),
                      std::bit_cast<uint32_t>(value))
                << text;
        }
    }
}

// What a box's decimal is stored as when its own text would not load back: the shortest text,
// which must read back as the same double, bit for bit, for every value a box can read as.
TEST(NumberText, ShortestDoubleTextReadsBackBitForBit)
{
    const double floatMax = kFloatMax;
    const ShortestCase<double> cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {0.001, "0.001"},
        {1e22, "1e+22"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {floatMax, "3.4028234663852886e+38"},
        {-floatMax, "-3.4028234663852886e+38"},
        {std::nextafter(floatMax, 0.0), "3.4028234663852882e+38"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-std::numeric_limits<double>::denorm_min(), "-5e-324"},
    };
    for (const auto& c : cases) {
        const std::string text = FormatShortest(c.value);
        EXPECT_EQ(text, c.expected);
        for (const DecimalPath path : {DecimalPath::Fast, DecimalPath::Plain}) {
            EXPECT_EQ(std::bit_cast<uint64_t>(ReadDecimal(text, path)),
                      std::bit_cast<uint64_t>(c.value))
                << text;
        }
    }
    // Any double within the float range, and any double a decimal of the boxes reads as.
    std::mt19937_64 random(20270103);
    for (int i = 0; i < 100000; ++i) {
        double value = std::bit_cast<double>(random());
        if (!std::isfinite(value) || std::fabs(value) > floatMax) {
            value = ReadDecimal(std::to_string(static_cast<int64_t>(random() % 2000) - 1000) +
                                "." + std::to_string(random() % 1000000) + "e" +
                                std::to_string(static_cast<int>(random() % 90) - 45));
        }
        const std::string text = FormatShortest(value);
        ASSERT_EQ(std::bit_cast<uint64_t>(ReadDecimal(text)), std::bit_cast<uint64_t>(value))
            << text;
    }
}

// A NaN's sign and payload are the processor's: the NaN of inf - inf or 0 * inf has the sign
// bit set on x86 and clear on ARM, POWER and s390x, and a product of two NaNs passes on either.
// Every text of one is the same, so that a preset or a script's output is the same everywhere.
TEST(NumberText, EveryNaNIsWrittenAlike)
{
    const struct {
        const char* name;
        uint64_t bits;  // a double's
    } rows[] = {
        {"x86's", 0xfff8000000000000u},
        {"ARM's", 0x7ff8000000000000u},
        {"with a payload", 0x7ff8000000000123u},
        {"negative with a payload", 0xfff0000000000001u},
    };
    for (const auto& row : rows) {
        const double value = std::bit_cast<double>(row.bits);
        ASSERT_TRUE(std::isnan(value)) << row.name;
        const float single = static_cast<float>(value);
        EXPECT_EQ(FormatShortest(value), "nan") << row.name;
        EXPECT_EQ(FormatShortest(single), "nan") << row.name;
        // The preset's Vel and centre texts.
        EXPECT_EQ(FormatFixed(value, 2), "nan") << row.name;
        EXPECT_EQ(FormatFixed(single, 6), "nan") << row.name;
        EXPECT_EQ(FormatFloatFixed6(single).View(), "nan") << row.name;
    }
}

TEST(NumberText, ReadsIntegerPrefixWithSaturation)
{
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"", 0},
        {"11", 11},
        {" -5x", -5},
        {"+7", 7},
        {"- 7", 0},
        {"0x10", 0},
        {"2000000000", 2000000000},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999", -2147483647 - 1},
        {"123456789012345678901234567890123456789012345678901234567890", 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadInteger(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(NumberText, IntegerTextIsTheFixedTextOfTheInteger)
{
    const struct {
        const char* name;
        int64_t value;
        const char* expected;
    } cases[] = {
        {"zero", 0, "0"},
        {"minus one", -1, "-1"},
        {"slot", 999, "999"},
        {"int32 max", std::numeric_limits<int32_t>::max(), "2147483647"},
        {"int32 min", std::numeric_limits<int32_t>::min(), "-2147483648"},
        {"largest pid", 4194304, "4194304"},
        {"unsigned counter max", std::numeric_limits<uint32_t>::max(), "4294967295"},
        {"int64 min", std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntegerText(c.value), c.expected) << c.name;
    }
    // Slot names, check states and temporary names were once written with FormatFixed(x, 0);
    // across the 32-bit range the text stays the same.
    for (int64_t v = std::numeric_limits<int32_t>::min(); v <= std::numeric_limits<int32_t>::max();
         v += 65521) {
        ASSERT_EQ(IntegerText(v), FormatFixed(static_cast<double>(v), 0)) << v;
    }
}

TEST(NumberText, FixedTextIsLocaleFree)
{
    // A locale with a decimal comma must not change what is read or written.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    const char* applied = nullptr;
    for (const char* name : names) {
        if ((applied = std::setlocale(LC_ALL, name)) != nullptr) {
            break;
        }
    }
    if (!applied) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    EXPECT_EQ(ReadDecimal("0.5"), 0.5);
    EXPECT_EQ(FormatFixed(0.5, 6), "0.500000");
    EXPECT_EQ(FormatFloatFixed6(-1.0f).View(), "-1.000000");
    std::setlocale(LC_ALL, "C");
}

}  // namespace
