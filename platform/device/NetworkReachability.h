#pragma once

#include <optional>
#include <string_view>

namespace orbelan::platform {

/// Reachability of the internet at large, in the terms the kit's connection fact is defined by.
struct ReachabilityFlags {
    /// A route to the internet exists.
    bool reachable = false;
    /// A connection must be established first (a dial-on-demand link).
    bool connectionRequired = false;
    /// The route leaves over a wireless wide-area (cellular) interface.
    bool isWWAN = false;

    /// Online: a route exists and no connection has to be established first.
    bool isOnline() const { return reachable && !connectionRequired; }
};

/// Network reachability, derived from the machine's default routes (/proc/net/route and
/// /proc/net/ipv6_route), read again at most once a second, unless a test has set the flags.
/// Safe from any thread.
class NetworkReachability {
public:
    /// The current flags, or nothing when they cannot be obtained.
    static std::optional<ReachabilityFlags> flags();

    /// Makes flags() answer this value from now on; nothing means "cannot be obtained" (tests).
    static void setFlags(std::optional<ReachabilityFlags> flags);
    /// Returns flags() to reading the route tables (tests).
    static void reset();

    /// The flags implied by the texts of the IPv4 and IPv6 route tables in the kernel's /proc
    /// format; a table that could not be read is nothing, and with neither there are no flags.
    static std::optional<ReachabilityFlags> flagsFromRouteTables(std::optional<std::string_view> ipv4,
                                                                 std::optional<std::string_view> ipv6);
};

}  // namespace orbelan::platform
