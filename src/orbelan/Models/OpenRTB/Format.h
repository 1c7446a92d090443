#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orbelan {

/// One permitted size of a banner (OpenRTB 2.5 format object).
struct Format {
    /// Width; fixed when the format is built.
    std::int64_t width = 0;
    /// Height; fixed when the format is built.
    std::int64_t height = 0;
    /// Relative width for flexible sizes.
    std::optional<std::int64_t> widthRatio;
    /// Relative height for flexible sizes.
    std::optional<std::int64_t> heightRatio;
    /// Minimum width for flexible sizes.
    std::optional<std::int64_t> widthMin;
    /// Extension, carried as one JSON string.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("w", width);
        c("h", height);
        c("wratio", widthRatio);
        c("hratio", heightRatio);
        c("wmin", widthMin);
        c("ext", ext);
    }
};

}  // namespace orbelan
