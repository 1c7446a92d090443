#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orbelan/Analytics/Plugins/Plugin.h"
#include "orbelan/Core/JSON.h"
#include "orbelan/Core/Result.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

/// Gives every event its "context": the kit, the app, the device, the system, the screen, the user agent,
/// language, time zone, channel and session, gathered once when the plugin is made; the public IP address
/// once its look-up has answered; and, per event, the network flags and the user's traits. The event's own
/// context members win over the plugin's, except that the user's traits win over the event's.
class Context : public PlatformPlugin {
public:
    /// Delivers the outcome of a public-IP look-up: the answer's text or why there is none.
    using IPCompletion = std::function<void(Result<std::string>)>;
    /// Starts a public-IP look-up and calls the completion later, on any thread.
    using IPLookup = std::function<void(IPCompletion)>;

    /// Builds the static context, then starts the public-IP look-up. Without a replacement look-up (see
    /// setIPLookup) this needs the shared Session: the process stops when there is none.
    Context();

    PluginType type() const override { return PluginType::before; }
    /// The event with its context replaced by the merged one; an absent event stays absent.
    EventPtr<RawEvent> execute(EventPtr<RawEvent> event) override;

    /// The context gathered once: "library", "app" (when the bundle has info entries), "device", "os",
    /// "screen", "userAgent" (when known), "locale" (when the user has a language), "timezone", "channel",
    /// "session" and, once known, "ip".
    JSON::Object staticContext() const;

    /// A new static context, without "ip".
    static JSON::Object makeStaticContext();
    /// Adds "device", "os", "screen", "userAgent", "locale", "timezone", "channel" and a new "session".
    static void addDeviceContext(JSON::Object& context);
    /// Adds "network": "bluetooth", "cellular" and "wifi" as the texts "true" or "false", from the
    /// connection now.
    static void addNetworkContext(JSON::Object& context);
    /// Asks the public-IP echo service through the shared Session (or the replacement look-up) and calls
    /// completion on the main queue with the address read from its answer.
    static void fetchIPAddress(IPCompletion completion);
    /// The address in an echo answer: the first line beginning with "ip=", split at every "=" with empty
    /// pieces dropped, second piece lower-cased. A failure ("Failed to get IP Address") without such a
    /// line, or when the line has nothing after its "=" signs.
    static Result<std::string> parseIP(std::string_view text);
    /// Keeps the address as "ip" for every later event, or prints why there is none.
    void handleIPResult(const Result<std::string>& result);

    /// Replaces how every Context made from now on looks up its IP address; nullptr restores the request
    /// to the echo service (for tests and hosts that must not reach the internet).
    static void setIPLookup(IPLookup lookup);

private:
    // The context last made for an event without members of its own, and what it was made from: an event
    // whose context would be made from the same takes a shared copy of it, whose text is written once.
    struct Made {
        std::shared_ptr<const JSON::Object> staticContext;
        const JSON* network = nullptr;
        std::optional<JSON> traits;
        JSON context;
    };
    struct State {
        mutable platform::Mutex lock;
        // The static context, shared with the pending look-up. It is never changed in place: the look-up swaps
        // in a copy holding "ip", so that an event takes it without copying it under the lock.
        std::shared_ptr<const JSON::Object> staticContext GUARDED_BY(lock);
        std::shared_ptr<const Made> lastMade GUARDED_BY(lock);
    };

    std::shared_ptr<const JSON::Object> sharedStaticContext() const;

    static void storeIPResult(State& state, const Result<std::string>& result);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace orbelan
