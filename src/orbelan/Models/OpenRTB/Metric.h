#pragma once

#include <optional>
#include <string>

namespace orbelan {

/// One measured value about an impression, named under "id" (this object has no type member).
struct Metric {
    /// Names the metric.
    std::string id;
    /// The metric's value.
    float value = 0;
    /// The party that measured the value.
    std::optional<std::string> vendor;
    /// Extension, carried as one JSON string.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("value", value);
        c("vendor", vendor);
        c("ext", ext);
    }
};

}  // namespace orbelan
