#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "platform/Export.h"

namespace orbelan {

/// The id of a companion's click-tracking element. The kit keeps a companion's click-tracking URLs as
/// plain URLs and builds none of these; the record is offered to host apps as it stands.
struct ORBELAN_EXPORT VastCompanionClickTracking {
    std::optional<std::string> id;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
