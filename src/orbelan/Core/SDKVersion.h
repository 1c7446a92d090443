#pragma once

#include <string>

namespace orbelan {

/// The kit's version text, "1.1.0".
const std::string& sdkVersion();

}  // namespace orbelan
