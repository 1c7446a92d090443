#pragma once

#include <string>

namespace orbelan::platform {

/// The device's current time zone.
class TimeZone {
public:
    /// The zone's identifier, such as "Europe/Paris": from TZ, else the system's zone setting, else "UTC".
    static std::string currentIdentifier();
    /// Overrides the identifier for the rest of the process (tests); empty restores the system's.
    static void setCurrentIdentifier(std::string identifier);
};

}  // namespace orbelan::platform
