#pragma once

#include <optional>
#include <string>

namespace orbelan::platform {

/// The device's advertising identifier and the user's answer to tracking. A Linux host has neither, so
/// the host program (or a test) sets them; until the user is said to have authorised tracking the
/// identifier reads as all zeros, whatever was set. Safe to use from any thread.
class AdvertisingIdentifier {
public:
    /// The text the identifier reads as while tracking is not authorised.
    static constexpr const char* kZero = "00000000-0000-0000-0000-000000000000";

    /// Whether the user has authorised tracking; false unless set.
    static bool trackingAuthorized();
    /// Records the user's answer to tracking.
    static void setTrackingAuthorized(bool authorized);

    /// The identifier in its standard text form: the one set when tracking is authorised, else kZero.
    static std::string text();
    /// Sets the device's identifier (absent: none), which text() gives only while tracking is authorised.
    static void setIdentifier(std::optional<std::string> identifier);

    /// Back to not authorised and no identifier (tests).
    static void reset();
};

}  // namespace orbelan::platform
