#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orbelan {

/// The OpenRTB 2.5 source object of a bid request.
struct Source {
    /// Transaction id shared by all participants of the request ("tid"); fixed when built.
    std::string transactionID;
    /// Who makes the final sale decision: 0 exchange, 1 upstream source ("fd").
    std::optional<std::int64_t> finalDecision;
    /// Payment id chain ("pchain").
    std::optional<std::string> paymentChainID;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("tid", transactionID);
        c("fd", finalDecision);
        c("pchain", paymentChainID);
    }
};

}  // namespace orbelan
