#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>
#include <vector>

namespace orbelan {

/// Native 1.2 link: where a click on a native ad or one of its assets leads.
struct Link {
    /// Landing URL opened on a click.
    std::string url;
    /// URLs pinged on a click.
    std::optional<std::vector<std::string>> clickTrackers;
    /// URL opened when url cannot be opened.
    std::optional<std::string> fallbackURL;
    /// Extension, as text.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("url", url);
        c("clicktrackers", clickTrackers);
        c("fallback", fallbackURL);
        c("ext", ext);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
