#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>

namespace orbelan {

/// The kind of a metric.
enum class MetricType : std::int64_t { counter = 0, gauge = 1 };

/// The raw value of a metric kind.
constexpr std::int64_t toRaw(MetricType type) { return static_cast<std::int64_t>(type); }
/// The metric kind of raw value 0 or 1; nothing for any other number.
constexpr std::optional<MetricType> metricTypeFromRaw(std::int64_t raw) {
    if (raw != 0 && raw != 1) return std::nullopt;
    return static_cast<MetricType>(raw);
}

}  // namespace orbelan

#endif  // ORBELAN_CPP20
