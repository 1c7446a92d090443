#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orbelan {

/// The identity part of the unified-identity service's answer.
struct DataResponse {
    std::optional<std::string> unifiedId;
    /// The token the kit keeps as the user's anonymous id.
    std::optional<std::string> tokenId;

    template <class C>
    void code(C& c) {
        c("unifiedId", unifiedId);
        c("tokenId", tokenId);
    }
};

/// The unified-identity service's answer; only data.tokenId is used.
struct IdentifyResponse {
    /// The service's status number, sent as "code" (the member name is taken by the coding keys).
    std::optional<std::int64_t> statusCode;
    std::optional<std::string> message;
    std::optional<DataResponse> data;

    template <class C>
    void code(C& c) {
        c("code", statusCode);
        c("message", message);
        c("data", data);
    }
};

}  // namespace orbelan
