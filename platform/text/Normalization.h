#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>
#include <string_view>

#include "platform/Export.h"

namespace orbelan::platform {

/// The text in Unicode Normalization Form C; nothing when text is not valid UTF-8.
ORBELAN_EXPORT std::optional<std::string> normalizedNFC(std::string_view text);

/// Whether two texts are equal under Unicode canonical equivalence ("é" composed equals "e" with a
/// combining acute). Invalid UTF-8 is equivalent only to the very same bytes.
ORBELAN_EXPORT bool isCanonicallyEquivalent(std::string_view a, std::string_view b);

/// Orders texts by their NFC forms, byte by byte: negative, zero or positive as a sorts before, with
/// or after b. Zero exactly when the two are canonically equivalent. ASCII texts are compared as they
/// stand, without normalising; invalid UTF-8 takes part by its own bytes.
ORBELAN_EXPORT int compareCanonically(std::string_view a, std::string_view b);

/// Whether every byte of text is ASCII.
ORBELAN_EXPORT bool isASCII(std::string_view text);

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
