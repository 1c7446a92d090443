/*
 * Converts a tagged number to a Boolean, a decimal or text, and compares numbers across kinds. The
 * decimal form is the common ground for equality, with doubles as the fallback when either side
 * has none.
 */
#include "orbelan/Core/PlatformNumber.h"

#include <charconv>
#include <cmath>

namespace orbelan {
namespace {

template <class F>
std::string floatingText(F value) {
    // NaN and infinities are spelled out first, which drops any sign a NaN carries.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same F.
    // Keeping F as float matters: 0.1f prints "0.1", whereas widened to double it would print as
    // 0.10000000149011612.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

}  // namespace

bool PlatformNumber::boolValue() const {
    return std::visit(
        [](const auto& value) -> bool {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, platform::Decimal>) {
                return !value.isZero();
            } else {
                // Negative zero compares equal to 0, so it gives false.
                return value != 0;  // NaN counts as non-zero
            }
        },
        value_);
}

std::optional<platform::Decimal> PlatformNumber::decimalValue() const {
    using platform::Decimal;
    // kind() is the variant's index, so Kind and Storage must list their entries in the same
    // order; otherwise std::get throws here and in description().
    switch (kind()) {
        case Kind::boolean: return Decimal::fromInt64(std::get<bool>(value_) ? 1 : 0);
        case Kind::integer: return Decimal::fromInt64(std::get<std::int64_t>(value_));
        case Kind::unsignedInteger: return Decimal::fromUInt64(std::get<std::uint64_t>(value_));
        case Kind::float32: return Decimal::fromFloat(std::get<float>(value_));
        case Kind::float64: return Decimal::fromDouble(std::get<double>(value_));
        case Kind::decimal: return std::get<Decimal>(value_);
    }
    return std::nullopt;
}

std::string PlatformNumber::description() const {
    switch (kind()) {
        case Kind::boolean: return std::get<bool>(value_) ? "true" : "false";
        case Kind::integer: return std::to_string(std::get<std::int64_t>(value_));
        case Kind::unsignedInteger: return std::to_string(std::get<std::uint64_t>(value_));
        case Kind::float32: return floatingText(std::get<float>(value_));
        case Kind::float64: return floatingText(std::get<double>(value_));
        case Kind::decimal: return std::get<platform::Decimal>(value_).toString();
    }
    return {};
}

bool operator==(const PlatformNumber& a, const PlatformNumber& b) {
    // Settled before the decimal step, where true would become 1 and equal the integer 1.
    if (a.isBoolean() || b.isBoolean()) return a.isBoolean() && b.isBoolean() && a.boolValue() == b.boolValue();
    const auto left = a.decimalValue();
    const auto right = b.decimalValue();
    // Decimals keep large integers apart: 9007199254740993 and 9007199254740992 would round to the
    // same double.
    if (left && right) return *left == *right;
    // Non-finite or out-of-range floating values: compare as doubles (NaN equals nothing).
    const auto asDouble = [](const PlatformNumber& n) {
        if (n.kind() == PlatformNumber::Kind::float32) return static_cast<double>(std::get<float>(n.value_));
        if (n.kind() == PlatformNumber::Kind::float64) return std::get<double>(n.value_);
        return n.decimalValue()->toDouble();
    };
    return asDouble(a) == asDouble(b);
}

}  // namespace orbelan
