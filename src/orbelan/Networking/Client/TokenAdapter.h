#pragma once

#include <optional>
#include <string>
#include <utility>

#include "orbelan/Networking/Client/RequestAdapter.h"

namespace orbelan {

/// Sets "Authorization: Bearer <token>"; refuses with lackOfAccessToken when there is no token.
class TokenAdapter : public RequestAdapter {
public:
    /// An adapter for token (absent: every request is refused).
    explicit TokenAdapter(std::optional<std::string> token) : token_(std::move(token)) {}

    Result<platform::URLRequest> adapted(platform::URLRequest request) const override;

private:
    std::optional<std::string> token_;
};

}  // namespace orbelan
