#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/Export.h"
#include "platform/json/Decimal.h"

namespace orbelan {

/// A number as untyped lists and dictionaries hold it: the value together with the kind it was made
/// from, so that a Boolean stays a Boolean and never passes for the integers 0 or 1.
class ORBELAN_EXPORT PlatformNumber {
public:
    /// The kind a number was made from, its type encoding.
    enum class Kind { boolean, integer, unsignedInteger, float32, float64, decimal };

    /// A Boolean number.
    static PlatformNumber boolean(bool value) { return PlatformNumber(value); }
    /// A signed integer number.
    static PlatformNumber integer(std::int64_t value) { return PlatformNumber(value); }
    /// An unsigned integer number.
    static PlatformNumber unsignedInteger(std::uint64_t value) { return PlatformNumber(value); }
    /// A single-precision number.
    static PlatformNumber float32(float value) { return PlatformNumber(value); }
    /// A double-precision number.
    static PlatformNumber float64(double value) { return PlatformNumber(value); }
    /// A decimal number.
    static PlatformNumber decimal(platform::Decimal value) { return PlatformNumber(value); }

    /// The kind it was made from.
    Kind kind() const { return static_cast<Kind>(value_.index()); }
    /// Whether it is a Boolean number (made from a Boolean, not from 0 or 1).
    bool isBoolean() const { return kind() == Kind::boolean; }
    /// Its Boolean value: false for zero, true for anything else.
    bool boolValue() const;
    /// Its exact decimal value; floating numbers give the shortest decimal that reads back as the same
    /// value. Nothing for infinities, NaN and magnitudes beyond the decimal range.
    std::optional<platform::Decimal> decimalValue() const;
    /// The printed form: "true"/"false", digits, or the floating number's shortest text ("nan", "inf").
    std::string description() const;

    /// Booleans equal Booleans of the same value; other numbers are equal when their values are.
    friend ORBELAN_EXPORT bool operator==(const PlatformNumber& a, const PlatformNumber& b);

private:
    using Storage = std::variant<bool, std::int64_t, std::uint64_t, float, double, platform::Decimal>;
    template <class V>
    explicit PlatformNumber(V value) : value_(value) {}

    Storage value_;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
