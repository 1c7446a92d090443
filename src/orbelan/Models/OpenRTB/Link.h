#pragma once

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

    /// Lists the coding keys for platform::json::encode / decode.
    template <class Coder>
    void code(Coder& c);
};

}  // namespace orbelan
