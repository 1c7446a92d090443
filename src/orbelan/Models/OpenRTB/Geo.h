#pragma once

#include <cstdint>
#include <optional>

namespace orbelan {

/// The OpenRTB 2.5 geo object: one location with its source. Other OpenRTB geo members are not
/// part of it and are ignored when decoding.
struct Geo {
    /// Where the location came from (OpenRTB Location Type).
    enum class GeoType : int { gps = 1, ipAddress = 2, userProvided = 3 };
    friend constexpr bool isKnown(GeoType v) { return static_cast<int>(v) >= 1 && static_cast<int>(v) <= 3; }

    /// Latitude in degrees, negative south ("lat").
    float latitude = 0;
    /// Longitude in degrees, negative west ("lon").
    float longitude = 0;
    /// Source of the location; required on the wire.
    GeoType type = GeoType::gps;
    /// Estimated accuracy in metres.
    std::optional<std::int64_t> accuracy;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("lat", latitude);
        c("lon", longitude);
        c("type", type);
        c("accuracy", accuracy);
    }
};

}  // namespace orbelan
