#pragma once

#include <string_view>

namespace orbelan::platform {

/// Stops the process: writes message and a line feed to standard error, then aborts.
[[noreturn]] void fatalError(std::string_view message);

}  // namespace orbelan::platform
