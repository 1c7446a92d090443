#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <string_view>

#include "platform/Export.h"

namespace orbelan::platform {

/// Text encodings the kit names; raw values follow the well-known string-encoding numbers.
enum class TextEncoding : unsigned {
    ascii = 1,
    utf8 = 4,
    isoLatin1 = 5,
    utf16 = 10,
};

/// The name of an encoding for people, such as "Unicode (UTF-8)".
ORBELAN_EXPORT std::string_view displayName(TextEncoding encoding);

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
