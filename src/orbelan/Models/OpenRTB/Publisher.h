#pragma once

#include <optional>
#include <string>

namespace orbelan {

/// The OpenRTB 2.5 publisher object of an app.
struct Publisher {
    /// Exchange-specific publisher id; fixed when built.
    std::optional<std::string> id;
    /// Publisher name; fixed when built.
    std::optional<std::string> name;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("name", name);
    }
};

}  // namespace orbelan
