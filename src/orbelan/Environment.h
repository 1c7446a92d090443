#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

// The installations of the kit's own services and the process-wide endpoint texts they set.
//
// Host names are configuration. Each environment has built-in hosts; setting the environment
// variable ORBELAN_ENDPOINT_HOST_OVERRIDE to an origin such as "http://127.0.0.1:8080" (read once,
// on first use of the endpoints) or calling setEndpointHostOverride() points all four endpoints at
// that origin, keeping their paths ("/v1/b", "/api/unified-id"), whatever the environment. The
// public-IP echo request follows the same override, so that a host program on loopback sends nothing
// outside.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Export.h"

namespace orbelan {

/// The installation of the kit's services: test 0, staging 1, production 2 (the default).
enum class Environment : std::int64_t {
    test = 0,
    staging = 1,
    production = 2,
};

/// The environment of a raw value 0, 1 or 2; nothing for any other number.
ORBELAN_EXPORT std::optional<Environment> environmentFromRaw(std::int64_t raw);
/// The raw value of an environment.
constexpr std::int64_t toRaw(Environment environment) { return static_cast<std::int64_t>(environment); }

/// The four endpoint texts, each a complete URL.
struct ORBELAN_EXPORT Endpoints {
    /// Base of the ad-network API: scheme and host, no path.
    std::string adNetworkBaseURL;
    /// The event-collection endpoint: scheme, host and "/v1/b".
    std::string batchEndpointURL;
    /// Base of the video-indexing API: scheme and host, no path.
    std::string videoIndexingBaseURL;
    /// The unified-identity endpoint: scheme, host and "/api/unified-id".
    std::string unifiedIdURL;

    friend bool operator==(const Endpoints&, const Endpoints&) = default;
};

/// The name of the environment variable that points every endpoint at one origin.
inline constexpr std::string_view kEndpointHostOverrideVariable = "ORBELAN_ENDPOINT_HOST_OVERRIDE";

/// The built-in endpoints of an environment, without any override.
ORBELAN_EXPORT Endpoints builtInEndpoints(Environment environment);

/// The current endpoint texts, read together.
ORBELAN_EXPORT Endpoints currentEndpoints();
/// The current base URL of the ad-network API.
ORBELAN_EXPORT std::string adNetworkBaseURL();
/// The current event-collection endpoint.
ORBELAN_EXPORT std::string batchEndpointURL();
/// The current base URL of the video-indexing API.
ORBELAN_EXPORT std::string videoIndexingBaseURL();
/// The current unified-identity endpoint.
ORBELAN_EXPORT std::string unifiedIdURL();

/// The stored environment (production until one is written).
ORBELAN_EXPORT Environment currentEnvironment();
/// Stores the environment, then rewrites the endpoint texts for it.
ORBELAN_EXPORT void setCurrentEnvironment(Environment environment);
/// Rewrites the four endpoint texts from the stored environment and the host override.
ORBELAN_EXPORT void updateEndpoints();

/// The origin every endpoint points at, when an override is set.
ORBELAN_EXPORT std::optional<std::string> endpointHostOverride();

/// Points every endpoint at origin ("http(s)://host[:port]", no path, query or fragment), or
/// removes the override when origin is absent, and rewrites the endpoint texts. Returns false and
/// changes nothing when origin is not such a URL.
ORBELAN_EXPORT bool setEndpointHostOverride(std::optional<std::string> origin);

}  // namespace orbelan

#endif  // ORBELAN_CPP20
