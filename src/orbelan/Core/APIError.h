#pragma once

#include <optional>
#include <string>

namespace orbelan {

/// The decoded body of a failed HTTP status.
struct APIError {
    /// The error text of the body.
    std::string error;
    /// A longer explanation, when the body gives one.
    std::optional<std::string> detail;

    friend bool operator==(const APIError&, const APIError&) = default;
};

}  // namespace orbelan
