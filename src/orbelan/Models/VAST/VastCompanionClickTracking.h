#pragma once

#include <optional>
#include <string>

namespace orbelan {

/// The id of a companion's click-tracking element. The kit keeps a companion's click-tracking URLs as
/// plain URLs and builds none of these; the record is offered to host apps as it stands.
struct VastCompanionClickTracking {
    std::optional<std::string> id;
};

}  // namespace orbelan
