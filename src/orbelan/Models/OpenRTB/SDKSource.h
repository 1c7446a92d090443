#pragma once

#include <string>

namespace orbelan {

/// Names the kit that built a request: always the kit's version and "orbelan-universal-sdk".
/// Both values are constants; decoding accepts any JSON object and reads none of its members.
struct SDKSource {
    /// The kit's name as sent to the exchange.
    static constexpr const char* kSource = "orbelan-universal-sdk";

    /// The kit's version text ("version").
    std::string version() const;
    /// The kit's name ("source").
    std::string source() const { return kSource; }

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        if constexpr (C::isEncoding) {
            c("version", version());
            c("source", source());
        }
    }
};

}  // namespace orbelan
