#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>

namespace orbelan {

/// The kinds of log message, from the most to the least severe.
enum class LogFilterKind : std::int64_t { error = 0, warning = 1, debug = 2 };

/// The raw value of a log kind.
constexpr std::int64_t toRaw(LogFilterKind kind) { return static_cast<std::int64_t>(kind); }
/// The log kind of raw value 0, 1 or 2; nothing for any other number.
constexpr std::optional<LogFilterKind> logFilterKindFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<LogFilterKind>(raw);
}

}  // namespace orbelan

#endif  // ORBELAN_CPP20
