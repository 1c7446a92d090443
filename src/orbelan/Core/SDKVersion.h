#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <string>

#include "platform/Export.h"

namespace orbelan {

/// The kit's version text, "1.1.0".
ORBELAN_EXPORT const std::string& sdkVersion();

}  // namespace orbelan

#endif  // ORBELAN_CPP20
