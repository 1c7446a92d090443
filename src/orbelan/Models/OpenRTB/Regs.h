#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orbelan {

/// The OpenRTB 2.5 regulations object of a bid request.
struct Regs {
    /// 1 when the request falls under COPPA, 0 when not.
    std::optional<std::int64_t> coppa;
    /// Extension, carried as one JSON string.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("coppa", coppa);
        c("ext", ext);
    }
};

}  // namespace orbelan
