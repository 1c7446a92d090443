#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbelan::platform {

/// The text in Unicode Normalization Form C; nothing when text is not valid UTF-8.
std::optional<std::string> normalizedNFC(std::string_view text);

/// Whether two texts are equal under Unicode canonical equivalence ("é" composed equals "e" with a
/// combining acute). Invalid UTF-8 is equivalent only to the very same bytes.
bool isCanonicallyEquivalent(std::string_view a, std::string_view b);

}  // namespace orbelan::platform
