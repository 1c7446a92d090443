#include "platform/json/Decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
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

int digitCount(u128 v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<Decimal> Decimal::make(bool negative, u128 mantissa, std::int64_t exponent) {
    Decimal d;
    if (mantissa == 0) return d;
    // Bring a too-small exponent into range by dropping digits (rounding half up).
    while (exponent < kMinExponent) {
        const unsigned last = static_cast<unsigned>(mantissa % 10);
        mantissa /= 10;
        if (last >= 5) mantissa += 1;
        ++exponent;
        if (mantissa == 0) return d;
    }
    // Canonical form: trailing zeros move into the exponent while it stays in range.
    while (mantissa % 10 == 0 && exponent < kMaxExponent) {
        mantissa /= 10;
        ++exponent;
    }
    // A too-large exponent can still fit when the mantissa has room for more digits.
    while (exponent > kMaxExponent && mantissa * 10 < kMantissaLimit) {
        mantissa *= 10;
        --exponent;
    }
    if (exponent > kMaxExponent) return std::nullopt;
    d.mantissa_ = mantissa;
    d.exponent_ = static_cast<int>(exponent);
    d.negative_ = negative;
    return d;
}

Decimal Decimal::fromInt64(std::int64_t value) {
    const bool negative = value < 0;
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
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc()) return std::nullopt;
    auto parsed = Decimal::parse(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
    if (!parsed) return std::nullopt;
    return *parsed;
}

}  // namespace

std::optional<Decimal> Decimal::fromDouble(double value) { return shortestDecimal(value); }

std::optional<Decimal> Decimal::fromFloat(float value) { return shortestDecimal(value); }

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
    if (text[i] == '0' && i + 1 < n && isDigit(text[i + 1])) return invalid();

    u128 mantissa = 0;
    int kept = 0;             // significant digits kept in the mantissa
    std::int64_t shift = 0;   // power of ten to apply for digits dropped or after the point
    bool roundUp = false;     // first dropped digit was 5 or more
    bool dropping = false;
    const auto takeDigit = [&](char c, bool fraction) {
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (kept == 0 && digit == 0) {
            if (fraction) --shift;  // leading zeros after the point only move the exponent
            return;
        }
        if (kept < kMaxDigits) {
            mantissa = mantissa * 10 + digit;
            ++kept;
            if (fraction) --shift;
        } else {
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
    if (mantissa_ == 0) return 0;
    if (exponent_ < 0) return std::nullopt;
    if (exponent_ > 19) return std::nullopt;
    const u128 limit = negative_ ? u128(std::numeric_limits<std::int64_t>::max()) + 1
                                 : u128(std::numeric_limits<std::int64_t>::max());
    u128 v = mantissa_;
    for (int i = 0; i < exponent_; ++i) {
        v *= 10;
        if (v > limit) return std::nullopt;
    }
    if (v > limit) return std::nullopt;
    if (negative_) return v == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
    return static_cast<std::int64_t>(v);
}

std::optional<std::uint64_t> Decimal::toUInt64() const {
    if (mantissa_ == 0) return 0;
    if (negative_ || exponent_ < 0 || exponent_ > 20) return std::nullopt;
    const u128 limit = std::numeric_limits<std::uint64_t>::max();
    u128 v = mantissa_;
    for (int i = 0; i < exponent_; ++i) {
        v *= 10;
        if (v > limit) return std::nullopt;
    }
    if (v > limit) return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

std::string Decimal::digits() const {
    std::string s;
    u128 v = mantissa_;
    do {
        s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    std::reverse(s.begin(), s.end());
    return s;
}

std::string Decimal::toString() const {
    if (mantissa_ == 0) return "0";
    const std::string d = digits();
    const int count = static_cast<int>(d.size());
    const int pointPosition = count + exponent_;  // digits before the decimal point
    std::string out;
    if (negative_) out.push_back('-');
    if (exponent_ >= 0 && pointPosition <= 40) {
        out += d;
        out.append(static_cast<std::size_t>(exponent_), '0');
    } else if (exponent_ < 0 && pointPosition > 0) {
        out.append(d, 0, static_cast<std::size_t>(pointPosition));
        out.push_back('.');
        out.append(d, static_cast<std::size_t>(pointPosition));
    } else if (exponent_ < 0 && pointPosition > -10) {
        out += "0.";
        out.append(static_cast<std::size_t>(-pointPosition), '0');
        out += d;
    } else {
        out.push_back(d[0]);
        if (count > 1) {
            out.push_back('.');
            out.append(d, 1);
        }
        out.push_back('e');
        out += std::to_string(pointPosition - 1);
    }
    return out;
}

double Decimal::toDouble() const {
    if (mantissa_ == 0) return negative_ ? -0.0 : 0.0;
    const std::string text = toString();
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Only underflow is possible within the exponent range.
        return negative_ ? -0.0 : 0.0;
    }
    return value;
}

std::optional<float> Decimal::toFloat() const {
    if (mantissa_ == 0) return negative_ ? -0.0f : 0.0f;
    const std::string text = toString();
    float value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        const int magnitude = digitCount(mantissa_) + exponent_;
        if (magnitude <= 0) return negative_ ? -0.0f : 0.0f;  // underflow reads as zero
        return std::nullopt;
    }
    if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool operator==(const Decimal& a, const Decimal& b) {
    return a.mantissa_ == b.mantissa_ && a.exponent_ == b.exponent_ && (a.negative_ == b.negative_ || a.mantissa_ == 0);
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    if (a == b) return std::strong_ordering::equal;
    const bool aNeg = a.negative_ && a.mantissa_ != 0;
    const bool bNeg = b.negative_ && b.mantissa_ != 0;
    if (aNeg != bNeg) return aNeg ? std::strong_ordering::less : std::strong_ordering::greater;
    // Compare magnitudes, then flip for negatives.
    std::strong_ordering magnitude = std::strong_ordering::equal;
    if (a.mantissa_ == 0 || b.mantissa_ == 0) {
        magnitude = a.mantissa_ == 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
        const int da = digitCount(a.mantissa_);
        const int db = digitCount(b.mantissa_);
        const int ma = da + a.exponent_;
        const int mb = db + b.exponent_;
        if (ma != mb) {
            magnitude = ma <=> mb;
        } else {
            u128 x = a.mantissa_;
            u128 y = b.mantissa_;
            if (da < db) x *= pow10(db - da);
            if (db < da) y *= pow10(da - db);
            magnitude = x < y ? std::strong_ordering::less
                        : x > y ? std::strong_ordering::greater
                                : std::strong_ordering::equal;
        }
    }
    if (!aNeg) return magnitude;
    return magnitude == std::strong_ordering::less ? std::strong_ordering::greater
           : magnitude == std::strong_ordering::greater ? std::strong_ordering::less
                                                        : magnitude;
}

}  // namespace orbelan::platform
