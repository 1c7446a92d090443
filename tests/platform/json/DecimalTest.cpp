/*
 * Checks a decimal type from text to value and back: parsing, canonical printing, conversion to
 * and from machine numbers, and comparison. Texts expected to parse go through one helper that
 * unwraps the result. Expected refusals call the parser directly, since the helper counts them as
 * failures.
 */
#include "platform/json/Decimal.h"

#include <gtest/gtest.h>

#include <limits>

using orbelan::platform::Decimal;

namespace {

Decimal parsed(const char* text) {
    auto result = Decimal::parse(text);
    // Nonfatal, as ASSERT_TRUE cannot be used in a function returning a value; the default Decimal
    // below keeps a refused result from being dereferenced.
    EXPECT_TRUE(result.hasValue()) << text;
    return result.hasValue() ? *result : Decimal();
}

}  // namespace

TEST(Decimal, ReadsAndWritesExactly) {
    struct Case {
        const char* in;
        const char* out;
    };
    // At most 38 digits are kept, so the 39-digit text ending in 789 rounds to 790. Exponents stop
    // at 127: 3.5e164 becomes 35 followed by 36 zeros, times 10^127, and prints all 38 digits.
    const Case cases[] = {
        {"0", "0"},
        {"-0", "0"},
        {"0.1", "0.1"},
        {"1.0", "1"},
        {"100", "100"},
        {"1e2", "100"},
        {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"0.000001", "0.000001"},
        {"1.5e-20", "1.5e-20"},
        {"2.5E+3", "2500"},
        {"1e127", "1e127"},
        {"123456789012345678901234567890123456789", "123456789012345678901234567890123456790"},
        {"1e-300", "0"},
        {"9.9999999999999999999999999999999999999e164", "9.9999999999999999999999999999999999999e164"},
        {"3.5e164", "3.5000000000000000000000000000000000000e164"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.in).toString(), c.out) << c.in;
}

TEST(Decimal, RefusesWhatJsonRefuses) {
    const char* bad[] = {"", "-", "01", "1.", ".5", "+1", "1e", "1e+", "0x10", "1 ", "NaN", "Infinity", "1e999999999"};
    for (const char* text : bad) EXPECT_FALSE(Decimal::parse(text).hasValue()) << text;
}

// Past the largest decimal, whatever the mantissa: the ones whose 38 digits reach past 2^128 once scaled must not
// wrap into a small value.
TEST(Decimal, RefusesWhatLiesPastTheLargest) {
    // Scaled to 10^127, 3e165 needs 3 * 10^38, which fits 128 bits but has 39 digits; 3.5e165
    // needs 3.5 * 10^38, past 2^128.
    const char* far[] = {
        "1e165",   "3e165", "3.5e165", "6.99e165", "0.35e166", "35e164", "3.40282366920938463463374607431768211455e165",
        "-9.9e170"};
    for (const char* text : far) {
        auto result = Decimal::parse(text);
        ASSERT_FALSE(result.hasValue()) << text << " read as " << result->toString();
        EXPECT_EQ(result.error(), "number out of range") << text;
    }
}

TEST(Decimal, MillionDigitsFailQuickly) {
    std::string huge(1'000'000, '7');
    auto result = Decimal::parse(huge);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error(), "number out of range");
}

TEST(Decimal, IntegerConversionsAreExact) {
    EXPECT_EQ(parsed("2.0").toInt64(), 2);
    EXPECT_EQ(parsed("-9223372036854775808").toInt64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parsed("9223372036854775807").toInt64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(parsed("9223372036854775808").toInt64());
    EXPECT_FALSE(parsed("0.5").toInt64());
    EXPECT_FALSE(parsed("1e19").toInt64());
    // 1e19 lies between the signed limit, about 9.22e18, and the unsigned one, about 1.84e19.
    EXPECT_EQ(parsed("1e19").toUInt64(), 10000000000000000000ULL);
    EXPECT_FALSE(parsed("-1").toUInt64());
}

TEST(Decimal, FloatingConversions) {
    EXPECT_EQ(parsed("0.1").toDouble(), 0.1);
    EXPECT_EQ(parsed("0.1").toFloat(), 0.1f);
    EXPECT_FALSE(parsed("1e39").toFloat());
    EXPECT_EQ(parsed("1e-60").toFloat(), 0.0f);
    // 0.1f is really about 0.10000000149; the text expected is the short one that reads back to
    // the same float.
    EXPECT_EQ(Decimal::fromFloat(0.1f)->toString(), "0.1");
    EXPECT_EQ(Decimal::fromDouble(0.1)->toString(), "0.1");
    EXPECT_FALSE(Decimal::fromDouble(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(Decimal::fromFloat(std::numeric_limits<float>::quiet_NaN()));
}

TEST(Decimal, ComparesByValue) {
    EXPECT_EQ(parsed("1.0"), parsed("1"));
    EXPECT_EQ(parsed("-0"), parsed("0"));
    EXPECT_LT(parsed("-2"), parsed("-1"));
    // Digits alone would mislead here: 9 is more than 1, but its exponent is lower.
    EXPECT_LT(parsed("0.09"), parsed("0.1"));
    EXPECT_GT(parsed("1e10"), parsed("999999999"));
}
