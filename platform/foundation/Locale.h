#pragma once

#include <string>
#include <vector>

namespace orbelan::platform {

/// The user's locale preferences. Safe to call from any thread.
class Locale {
public:
    /// The user's preferred languages, most preferred first, as language tags ("en-GB"). Unless
    /// overridden they come from LANGUAGE, LC_ALL, LC_MESSAGES or LANG ("en_GB.UTF-8" gives
    /// "en-GB"), with "en" when none names a language.
    static std::vector<std::string> preferredLanguages();

    /// Overrides the preferred languages; an empty list is allowed (tests).
    static void setPreferredLanguages(std::vector<std::string> languages);
    /// Returns to reading the environment (tests).
    static void reset();
};

}  // namespace orbelan::platform
