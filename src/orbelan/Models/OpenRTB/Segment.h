#pragma once

#include <optional>
#include <string>

namespace orbelan {

/// One segment of data about the user from a data provider.
struct Segment {
    /// The segment's id, specific to the data provider.
    std::optional<std::string> id;
    /// The segment's name.
    std::optional<std::string> name;
    /// The segment's value, as text.
    std::optional<std::string> value;
    /// Extension, carried as one JSON string.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("name", name);
        c("value", value);
        c("ext", ext);
    }
};

}  // namespace orbelan
