#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Expected.h"
#include "platform/Export.h"

namespace orbelan::platform {

/// A decimal number: sign, a mantissa of up to 38 decimal digits and a base-10 exponent from
/// -128 through 127. JSON numbers are read into it exactly, so "0.1" stays 0.1 and 38-digit
/// integers keep every digit.
class ORBELAN_EXPORT Decimal {
public:
    static constexpr int kMaxDigits = 38;
    static constexpr int kMinExponent = -128;
    static constexpr int kMaxExponent = 127;

    /// Zero.
    Decimal() = default;

    /// The exact value of an integer.
    static Decimal fromInt64(std::int64_t value);
    /// The exact value of an unsigned integer.
    static Decimal fromUInt64(std::uint64_t value);
    /// The shortest decimal that reads back as the same double; nothing for infinities and NaN.
    static std::optional<Decimal> fromDouble(double value);
    /// The shortest decimal that reads back as the same float; nothing for infinities and NaN.
    static std::optional<Decimal> fromFloat(float value);
    /// Reads a number in JSON's grammar. More than 38 significant digits are rounded; a value
    /// too large for the exponent range fails, one too small becomes zero.
    static Expected<Decimal, std::string> parse(std::string_view text);

    bool isZero() const { return isZeroMantissa(); }
    bool isNegative() const { return negative_; }
    /// The value when it is a whole number within the signed 64-bit range.
    std::optional<std::int64_t> toInt64() const;
    /// The value when it is a whole number within the unsigned 64-bit range.
    std::optional<std::uint64_t> toUInt64() const;
    /// The nearest double.
    double toDouble() const;
    /// The nearest float; nothing when the value lies beyond the float range.
    std::optional<float> toFloat() const;
    /// JSON number text: plain digits where reasonable, otherwise with an exponent.
    std::string toString() const;
    /// Longest text that toString() and write() give.
    static constexpr std::size_t kMaxTextLength = 64;
    /// Writes the text of toString() into out, which holds kMaxTextLength characters; gives its length.
    std::size_t write(char* out) const;

    friend ORBELAN_EXPORT bool operator==(const Decimal& a, const Decimal& b);
    friend ORBELAN_EXPORT std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

private:
    friend class JsonValue;  // keeps most numbers in sixteen bytes
    // The whole mantissa; a compiler extension, marked so that a host compiling with -Wpedantic stays quiet.
    __extension__ typedef unsigned __int128 Mantissa;
    static std::optional<Decimal> make(bool negative, Mantissa mantissa, std::int64_t exponent);
    Mantissa mantissa() const { return (static_cast<Mantissa>(high_) << 64) | low_; }
    bool isZeroMantissa() const { return high_ == 0 && low_ == 0; }

    // The mantissa (< 10^38) in two halves, so that a JSON node needs no 16-byte alignment; canonical:
    // trailing zeros moved into the exponent.
    std::uint64_t high_ = 0;
    std::uint64_t low_ = 0;
    std::int16_t exponent_ = 0;
    bool negative_ = false;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
