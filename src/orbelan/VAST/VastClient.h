#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/net/URL.h"

namespace orbelan {

/// The entry to VAST and VMAP parsing, and the host program's view of the tracking URLs the kit fires.
class VastClient {
public:
    /// Called after each batch of tracking URLs has been handed to the network, with its label and the URLs.
    using TrackingLogOutput = std::function<void(const std::string& label, const std::vector<platform::URL>& urls)>;

    /// The tracking hook now set, empty when none; any thread.
    static TrackingLogOutput trackingLogOutput();
    /// Sets the tracking hook, or clears it with an empty function; any thread, also from inside the hook.
    static void setTrackingLogOutput(TrackingLogOutput hook);
};

}  // namespace orbelan
