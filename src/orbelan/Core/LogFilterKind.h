#pragma once

namespace orbelan {

/// The kinds of log message, from the most to the least severe.
enum class LogFilterKind { error, warning, debug };

}  // namespace orbelan
