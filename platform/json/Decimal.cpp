/*
 * Turns numbers given as text, integers or floating-point values into a sign, a decimal mantissa
 * of up to 128 bits and a power-of-ten exponent, and turns that form back into text or native
 * types. Text goes through parse, which gathers digits and hands them to make; floating-point
 * input is first printed as text and takes the same path. Since make brings nonzero values to one
 * canonical form, equality can compare fields and the integer conversions can reject a fraction by
 * the exponent's sign. Conversions to floating point take an exact arithmetic shortcut for small
 * values and otherwise go through write and from_chars.
 */
#include "platform/json/Decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace orbelan::platform {
namespace {

using u128 = unsigned __int128;

constexpr u128 pow10(int n) {
    u128 r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

constexpr u128 kMantissaLimit = pow10(Decimal::kMaxDigits);  // exclusive

// Zero counts as one digit, so callers that use the count to find a number's size handle zero
// separately.
int digitCount(u128 v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Most mantissas fit in 64 bits, where division by ten is far cheaper than in 128.
bool lastDigitIsZero(u128 v) {
    if (v >> 64 == 0) return static_cast<std::uint64_t>(v) % 10 == 0;
    return v % 10 == 0;
}

u128 divideByTen(u128 v) {
    if (v >> 64 == 0) return static_cast<std::uint64_t>(v) / 10;
    return v / 10;
}

// Writes the decimal digits of v at out; gives their count.
std::size_t writeDigits(u128 v, char* out) {
    // A 128-bit value has at most 39 decimal digits. The caller's buffer needs 40 characters as
    // well, because the branch below gives to_chars out + 40 as its end.
    char reversed[40];
    std::size_t n = 0;
    if (v >> 64 == 0) {
        auto [end, ec] = std::to_chars(out, out + 40, static_cast<std::uint64_t>(v));
        return static_cast<std::size_t>(end - out);
    }
    do {
        reversed[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v != 0);
    for (std::size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
}

}  // namespace

// Nonzero results hold no trailing zero unless the exponent has reached kMaxExponent. The result
// is empty only when the exponent stays above that bound; a zero mantissa succeeds with any
// exponent and loses its sign.
std::optional<Decimal> Decimal::make(bool negative, u128 mantissa, std::int64_t exponent) {
    Decimal d;
    if (mantissa == 0) return d;
    // Bring a too-small exponent into range by dropping digits (rounding half up).
    while (exponent < kMinExponent) {
        const unsigned last = static_cast<unsigned>(mantissa % 10);
        mantissa /= 10;
        if (last >= 5) mantissa += 1;
        ++exponent;
        // This exit also bounds the loop: an exponent billions below the minimum costs only about
        // one step per mantissa digit before the value becomes zero.
        if (mantissa == 0) return d;
    }
    // Canonical form: trailing zeros move into the exponent while it stays in range.
    while (exponent < kMaxExponent && lastDigitIsZero(mantissa)) {
        mantissa = divideByTen(mantissa);
        ++exponent;
    }
    // A too-large exponent can still fit when the mantissa has room for more digits. The test divides the limit
    // rather than multiplying the mantissa, whose product can pass 2^128 and wrap.
    while (exponent > kMaxExponent && mantissa < kMantissaLimit / 10) {
        // For example, 5 with an exponent two above the maximum becomes 500 at the maximum.
        mantissa *= 10;
        --exponent;
    }
    if (exponent > kMaxExponent) return std::nullopt;
    d.high_ = static_cast<std::uint64_t>(mantissa >> 64);
    d.low_ = static_cast<std::uint64_t>(mantissa);
    d.exponent_ = static_cast<std::int16_t>(exponent);
    d.negative_ = negative;
    return d;
}

Decimal Decimal::fromInt64(std::int64_t value) {
    const bool negative = value < 0;
    // Negating the lowest int64 directly would overflow. Adding 1 first gives 2^63 - 1 after
    // negation, and the final 1 is added in 128 bits to reach 2^63.
    const u128 magnitude = negative ? u128(-(value + 1)) + 1 : u128(value);
    return *make(negative, magnitude, 0);
}

Decimal Decimal::fromUInt64(std::uint64_t value) { return *make(false, value, 0); }

namespace {

// The shortest text that reads back as the same value, read as a decimal.
template <class Floating>
std::optional<Decimal> shortestDecimal(Floating value) {
    if (!std::isfinite(value)) return std::nullopt;
    std::array<char, 64> buffer{};
    // The overload for the argument's own type matters: 0.1f prints as 0.1, but widened to double
    // it would print as 0.10000000149011612.
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc()) return std::nullopt;
    auto parsed = Decimal::parse(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
    if (!parsed) return std::nullopt;
    return *parsed;
}

}  // namespace

std::optional<Decimal> Decimal::fromDouble(double value) { return shortestDecimal(value); }

std::optional<Decimal> Decimal::fromFloat(float value) { return shortestDecimal(value); }

// Accepts the JSON number form only: no leading plus, no spaces, and at least one digit before the
// point, after it and in the exponent. Digits beyond kMaxDigits are rounded away rather than
// rejected.
Expected<Decimal, std::string> Decimal::parse(std::string_view text) {
    const auto invalid = [&] { return Unexpected(std::string("invalid number")); };
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool negative = false;
    if (i < n && text[i] == '-') {
        negative = true;
        ++i;
    }
    if (i >= n || !isDigit(text[i])) return invalid();
    // A leading zero must stand alone before the point or exponent, so 0, 0.5 and 0e3 pass while
    // 01 fails.
    if (text[i] == '0' && i + 1 < n && isDigit(text[i + 1])) return invalid();

    // The first 19 significant digits gather in 64 bits; only longer mantissas need 128.
    std::uint64_t small = 0;
    u128 mantissa = 0;
    int kept = 0;            // significant digits kept in the mantissa
    std::int64_t shift = 0;  // power of ten to apply for digits dropped or after the point
    bool roundUp = false;    // first dropped digit was 5 or more
    bool dropping = false;
    // Keeps the value equal to the mantissa times ten to the shift. For 0.00120 the two zeros
    // after the point bring shift to -2 and the digits 1, 2, 0 bring it to -5, giving 120 and -5,
    // which make reduces to 12 and -4.
    const auto takeDigit = [&](char c, bool fraction) {
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (kept == 0 && digit == 0) {
            if (fraction) --shift;  // leading zeros after the point only move the exponent
            return;
        }
        // Nineteen digits stay below 10^19, which fits in an unsigned 64-bit integer; a twentieth
        // might not.
        if (kept < 19) {
            small = small * 10 + digit;
            ++kept;
            if (fraction) --shift;
        } else if (kept < kMaxDigits) {
            if (kept == 19) mantissa = small;
            mantissa = mantissa * 10 + digit;
            ++kept;
            if (fraction) --shift;
        } else {
            // Only the first dropped digit decides the rounding. A dropped integer digit still
            // raises the exponent, while a dropped fraction digit changes nothing else.
            if (!dropping) roundUp = digit >= 5;
            dropping = true;
            if (!fraction) ++shift;
        }
    };
    for (; i < n && isDigit(text[i]); ++i) takeDigit(text[i], false);
    if (i < n && text[i] == '.') {
        ++i;
        if (i >= n || !isDigit(text[i])) return invalid();
        for (; i < n && isDigit(text[i]); ++i) takeDigit(text[i], true);
    }
    if (kept <= 19) mantissa = small;
    std::int64_t exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            expNegative = text[i] == '-';
            ++i;
        }
        if (i >= n || !isDigit(text[i])) return invalid();
        for (; i < n && isDigit(text[i]); ++i) {
            // Saturate: anything this far out is out of range or zero either way.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (expNegative) exponent = -exponent;
    }
    if (i != n) return invalid();

    if (roundUp) {
        mantissa += 1;
        // Rounding up a mantissa of all nines gives exactly the exclusive limit, so one zero moves
        // into the exponent to keep it within kMaxDigits.
        if (mantissa == kMantissaLimit) {
            mantissa /= 10;
            ++shift;
        }
    }
    auto result = make(negative, mantissa, exponent + shift);
    if (!result) return Unexpected(std::string("number out of range"));
    return *result;
}

std::optional<std::int64_t> Decimal::toInt64() const {
    if (isZeroMantissa()) return 0;
    // In canonical form a negative exponent means a real fractional part: 1.50 is held as 15 and
    // -1, whereas 10.0 is held as 1 and 1 and converts.
    if (exponent_ < 0) return std::nullopt;
    if (exponent_ > 19) return std::nullopt;
    // The negative range reaches one further than the positive one, to 2^63.
    const u128 limit =
        negative_ ? u128(std::numeric_limits<std::int64_t>::max()) + 1 : u128(std::numeric_limits<std::int64_t>::max());
    u128 v = mantissa();
    for (int i = 0; i < exponent_; ++i) {
        v *= 10;
        if (v > limit) return std::nullopt;
    }
    if (v > limit) return std::nullopt;
    // A magnitude of 2^63 does not fit in int64, so the minimum is returned directly instead of by
    // negating a cast.
    if (negative_) return v == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
    return static_cast<std::int64_t>(v);
}

std::optional<std::uint64_t> Decimal::toUInt64() const {
    if (isZeroMantissa()) return 0;
    if (negative_ || exponent_ < 0 || exponent_ > 20) return std::nullopt;
    const u128 limit = std::numeric_limits<std::uint64_t>::max();
    u128 v = mantissa();
    for (int i = 0; i < exponent_; ++i) {
        v *= 10;
        if (v > limit) return std::nullopt;
    }
    if (v > limit) return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

// Writes no terminator and returns the length; out must have room for kMaxTextLength characters.
// The layout depends on where the decimal point falls: 12345 with exponent -2 has it after three
// digits and gives 123.45, while 5 with exponent -3 gives 0.005. Very large or small values use
// scientific form, so 15 with exponent -12 becomes 1.5e-11.
std::size_t Decimal::write(char* out) const {
    if (isZeroMantissa()) {
        out[0] = '0';
        return 1;
    }
    char d[40];
    const int count = static_cast<int>(writeDigits(mantissa(), d));
    const int exponent = exponent_;
    const int pointPosition = count + exponent;  // digits before the decimal point
    char* p = out;
    const auto put = [&](const char* from, int length) {
        std::memcpy(p, from, static_cast<std::size_t>(length));
        p += length;
    };
    if (negative_) *p++ = '-';
    if (exponent >= 0 && pointPosition <= 40) {
        put(d, count);
        std::memset(p, '0', static_cast<std::size_t>(exponent));
        p += exponent;
    } else if (exponent < 0 && pointPosition > 0) {
        put(d, pointPosition);
        *p++ = '.';
        put(d + pointPosition, count - pointPosition);
    } else if (exponent < 0 && pointPosition > -10) {
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', static_cast<std::size_t>(-pointPosition));
        p += -pointPosition;
        put(d, count);
    } else {
        *p++ = d[0];
        if (count > 1) {
            *p++ = '.';
            put(d + 1, count - 1);
        }
        *p++ = 'e';
        // One digit stands before the point here, so the written exponent is one less than
        // pointPosition.
        auto [end, ec] = std::to_chars(p, out + kMaxTextLength, pointPosition - 1);
        p = end;
    }
    return static_cast<std::size_t>(p - out);
}

std::string Decimal::toString() const {
    char text[kMaxTextLength];
    return std::string(text, write(text));
}

double Decimal::toDouble() const {
    if (isZeroMantissa()) return negative_ ? -0.0 : 0.0;
    // Both factors exact in a double: one correctly rounded operation gives the nearest double.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // 2^53 bounds the integers a double holds without gaps, and 10^22 is the largest power of ten
    // it holds exactly.
    if (high_ == 0 && low_ < (std::uint64_t{1} << 53) && exponent_ >= -22 && exponent_ <= 22) {
        const double m = static_cast<double>(low_);
        // Negative powers divide because 0.1 is not exact in binary: 3 / 10 gives the double
        // nearest 0.3, but 3 * 0.1 does not.
        const double v = exponent_ >= 0 ? m * kPowers[exponent_] : m / kPowers[-exponent_];
        return negative_ ? -v : v;
    }
    char text[kMaxTextLength];
    const std::size_t length = write(text);
    double value = 0;
    auto [ptr, ec] = std::from_chars(text, text + length, value);
    if (ec == std::errc::result_out_of_range) {
        // Only underflow is possible within the exponent range.
        return negative_ ? -0.0 : 0.0;
    }
    return value;
}

std::optional<float> Decimal::toFloat() const {
    if (isZeroMantissa()) return negative_ ? -0.0f : 0.0f;
    static constexpr float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    // The same shortcut with float's limits: 24 bits of mantissa, and 10^10 as the largest exact
    // power of ten.
    if (high_ == 0 && low_ < (std::uint64_t{1} << 24) && exponent_ >= -10 && exponent_ <= 10) {
        const float m = static_cast<float>(low_);
        const float v = exponent_ >= 0 ? m * kPowers[exponent_] : m / kPowers[-exponent_];
        return negative_ ? -v : v;
    }
    char text[kMaxTextLength];
    const std::size_t length = write(text);
    float value = 0;
    auto [ptr, ec] = std::from_chars(text, text + length, value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports overflow and underflow with the same error, so the position of the
        // leading digit tells them apart: 1e39 gives 40 and yields no value, 1e-60 gives -59 and
        // yields zero.
        const int magnitude = digitCount(mantissa()) + exponent_;
        if (magnitude <= 0) return negative_ ? -0.0f : 0.0f;  // underflow reads as zero
        return std::nullopt;
    }
    if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Comparing fields is enough because make stores 1, 1.0 and 10e-1 identically.
bool operator==(const Decimal& a, const Decimal& b) {
    return a.high_ == b.high_ && a.low_ == b.low_ && a.exponent_ == b.exponent_ &&
           (a.negative_ == b.negative_ || a.isZeroMantissa());
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    if (a == b) return std::strong_ordering::equal;
    const bool aNeg = a.negative_ && !a.isZeroMantissa();
    const bool bNeg = b.negative_ && !b.isZeroMantissa();
    if (aNeg != bNeg) return aNeg ? std::strong_ordering::less : std::strong_ordering::greater;
    // Compare magnitudes, then flip for negatives.
    std::strong_ordering magnitude = std::strong_ordering::equal;
    // digitCount gives 1 for zero, so the position test below would rank it like a one-digit
    // number.
    if (a.isZeroMantissa() || b.isZeroMantissa()) {
        magnitude = a.isZeroMantissa() ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
        const int da = digitCount(a.mantissa());
        const int db = digitCount(b.mantissa());
        // A nonzero value lies from 10^(ma-1) up to but not including 10^ma, so differing
        // positions settle the order without scaling a mantissa.
        const int ma = da + a.exponent_;
        const int mb = db + b.exponent_;
        if (ma != mb) {
            magnitude = ma <=> mb;
        } else {
            u128 x = a.mantissa();
            u128 y = b.mantissa();
            // With equal positions, padding the shorter mantissa to the same digit count makes the
            // two directly comparable. For 12.5 against 12, 125 meets 120. The product has no more
            // digits than the longer mantissa, so it cannot overflow.
            if (da < db) x *= pow10(db - da);
            if (db < da) y *= pow10(da - db);
            magnitude = x < y   ? std::strong_ordering::less
                        : x > y ? std::strong_ordering::greater
                                : std::strong_ordering::equal;
        }
    }
    // The signs agree by now, so testing one is enough; among negatives the larger magnitude is
    // the smaller value.
    if (!aNeg) return magnitude;
    return magnitude == std::strong_ordering::less      ? std::strong_ordering::greater
           : magnitude == std::strong_ordering::greater ? std::strong_ordering::less
                                                        : magnitude;
}

}  // namespace orbelan::platform
