#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <string>

namespace orbelan::platform {

/// A font by family name and point size; an empty name is the system font.
struct Font {
    std::string name;
    double pointSize = 17;

    /// The system font of the given size.
    static Font system(double size) { return {std::string(), size}; }
    friend bool operator==(const Font&, const Font&) = default;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
