#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "orbelan/Core/Result.h"
#include "orbelan/Environment.h"
#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Models/OpenRTB/Bid.h"
#include "orbelan/Networking/AdRequest.h"
#include "platform/Export.h"

namespace orbelan {

/// The kit's static facade: the entry of a host program. So far it chooses the environment, starts the ad
/// network and runs its auctions; analytics and the ad views come to it later.
class ORBELAN_EXPORT Orbelan {
public:
    using Environment = orbelan::Environment;

    /// The installation every request of the kit goes to; production until one is written.
    static Environment environment();
    /// Stores the environment, then rewrites the endpoint texts (also when the value is unchanged).
    static void setEnvironment(Environment environment);
    /// Sets the environment from its raw value; any value but 0, 1 or 2 is refused (false) and
    /// leaves the environment and the endpoint texts as they were.
    static bool setEnvironment(std::int64_t raw);
    /// Sets all four endpoint texts to the stored environment's values.
    static void updateEndpoints();

    /// Starts the ad network for writeKey, replacing the shared HTTP session and ad network, with the shared
    /// bid-metric collector taking every auction's metrics, and requests the publisher's container;
    /// completion, if any, gets the container or the error on the main queue.
    static void startAdNetwork(std::string writeKey, CompletionHandler<Container> completion = {});

    /// A copy of the container, absent until one has arrived; stops the process before the ad network started.
    static std::optional<Container> adNetworkContainer();

    /// Runs one auction for the container's inventory unitID: a fresh bid request carrying request's context
    /// goes at once to the inventory's demand-side platforms and the network's core endpoint, under a fresh
    /// user id, and completion gets the winning bid, the inventory's passback bid or "No available Ad" on the
    /// main queue. Without a container ("Not found container") or such an inventory ("Couldn't find any
    /// inventory in container") completion fails at once, on the calling thread.
    static void runAuction(std::int64_t unitID, const AdRequest& request, CompletionHandler<Bid> completion);

    /// For the end of the process (or of a test): lets the kit's queued work finish, waiting at most bound,
    /// then stops its worker and timer threads and waits for them; false, stopping nothing, when work was
    /// still running or when called from the kit's own queued work. Later use of the kit starts them again.
    static bool shutdown(std::chrono::milliseconds bound = std::chrono::seconds(5));
};

}  // namespace orbelan
