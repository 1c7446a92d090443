// Analytics: the event API, stamping, and the device token.

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/Events/DeviceToken.h"
#include "orbelan/Utils/Helpers.h"
#include "platform/system/Console.h"
#include "platform/system/UUID.h"
#include "platform/time/Clock.h"

namespace orbelan {

namespace {

// The event a console line is about: `track "Opened"`, or the call alone when nothing names the event.
std::string eventOf(std::string_view call, std::string_view subject) {
    std::string event(call);
    if (!subject.empty()) event += " \"" + std::string(subject) + "\"";
    return event;
}

// The places of the numbers made null, the first few by name.
std::string placesOf(const std::vector<std::string>& places) {
    // Keeps the console line short however many numbers were replaced. With five places a to e the
    // text is "a", "b", "c" and 2 more, each name in quotes; with exactly three, the "more" part
    // is left out.
    constexpr std::size_t kNamed = 3;
    std::string text;
    for (std::size_t i = 0; i < places.size() && i < kNamed; ++i) text += (i == 0 ? "\"" : ", \"") + places[i] + "\"";
    if (places.size() > kNamed) text += " and " + std::to_string(places.size() - kNamed) + " more";
    return text;
}

}  // namespace

// The error handler gets the translated error through reportInternalError, while the console line
// describes the error as it was raised, so the two texts can differ.
void Analytics::conversionFailed(const AnyError& error, const Conversion& conversion) const {
    reportInternalError(error, true);
    platform::Console::writeLine("[OrbelanUniversalSDK] " + eventOf(conversion.call, conversion.subject) + ": its " +
                                     std::string(conversion.given) + " cannot become JSON (" + error.description() +
                                     "): " + std::string(conversion.ifFailed) + ".",
                                 platform::Console::Level::error);
}

bool Analytics::convertDictionary(const std::optional<PlatformDictionary>& dictionary, std::optional<JSON>& out,
                                  const Conversion& conversion) const {
    // An absent dictionary counts as success and leaves out empty, so a caller that stops on false
    // still sends its event.
    if (!dictionary) return true;
    auto converted = EventProperties::fromDictionary(*dictionary);
    if (!converted) {
        conversionFailed(converted.error(), conversion);
        return false;
    }
    // Numbers turned into null are no failure: the host is told where they stood, and the
    // converted JSON is still handed on below.
    if (const auto& nulled = converted->nulled; !nulled.empty()) {
        platform::Console::writeLine(
            "[OrbelanUniversalSDK] " + eventOf(conversion.call, conversion.subject) + ": JSON cannot hold the " +
                std::string(nulled.size() == 1 ? "number" : "numbers") + " of its " + std::string(conversion.given) +
                " at " + placesOf(nulled) + " (a NaN, an infinity or a magnitude of 10^165 or more): sent as null.",
            platform::Console::Level::error);
    }
    out = std::move(converted->json);
    return true;
}

void Analytics::track(std::string name, std::optional<PlatformDictionary> properties) {
    std::optional<JSON> json;
    // The result is ignored on purpose: after a failure json is still empty and the event goes out
    // without properties. The Conversion only views name, so this call has to come before name is
    // moved into the event.
    convertDictionary(properties, json, {"track", name, "properties", kSentWithoutThem});
    processOwnedEvent(std::make_shared<TrackEvent>(std::move(name), std::move(json)));
}

void Analytics::identify(std::string userId, std::optional<PlatformDictionary> traits) {
    std::optional<JSON> json;
    // Returning before the dispatch means a failed conversion leaves the stored user id and traits
    // as they were. Absent traits do not stop here; they reach the store as an empty optional,
    // which removes the stored ones.
    if (!convertDictionary(traits, json, {"identify", {}, "traits", kNothingSent})) return;
    // Has to precede the event, because stamp() takes the event's user id from the store; in the
    // other order the identify event would carry the previous user's id. userId and json are
    // passed as copies here since the event takes them over next.
    store_->dispatch(UserInfo::SetUserIdAndTraitsAction(userId, json));
    processOwnedEvent(std::make_shared<IdentifyEvent>(std::move(userId), std::move(json)));
}

void Analytics::identify(std::string userId) {
    // Uses the action that sets the id alone, so traits stored earlier survive, though this event
    // carries none.
    store_->dispatch(UserInfo::SetUserIdAction(userId));
    processOwnedEvent(std::make_shared<IdentifyEvent>(std::move(userId), std::nullopt));
}

void Analytics::screen(std::string title, std::optional<std::string> category) {
    processOwnedEvent(std::make_shared<ScreenEvent>(std::move(title), std::move(category), std::nullopt));
}

void Analytics::screen(std::string title, std::optional<std::string> category,
                       std::optional<PlatformDictionary> properties) {
    std::optional<JSON> json;
    convertDictionary(properties, json, {"screen", title, "properties", kSentWithoutThem});
    processOwnedEvent(std::make_shared<ScreenEvent>(std::move(title), std::move(category), std::move(json)));
}

void Analytics::group(std::string groupId) {
    processOwnedEvent(std::make_shared<GroupEvent>(std::move(groupId), std::nullopt));
}

void Analytics::group(std::string groupId, std::optional<PlatformDictionary> traits) {
    std::optional<JSON> json;
    convertDictionary(traits, json, {"group", {}, "traits", kSentWithoutThem});
    processOwnedEvent(std::make_shared<GroupEvent>(std::move(groupId), std::move(json)));
}

void Analytics::alias(std::string newId) {
    // Dispatched first, so the alias event is itself stamped with newId as its user id.
    store_->dispatch(UserInfo::SetUserIdAction(newId));
    processOwnedEvent(std::make_shared<AliasEvent>(std::move(newId)));
}

void Analytics::setDeviceToken(std::string token) {
    // One lock for finding and adding, so that two first tokens never add two plugins.
    platform::MutexLock guard(deviceTokenLock_);
    // A plugin already in the timeline only has its token replaced, so repeated calls do not pile
    // up plugins.
    if (auto plugin = find<DeviceToken>()) {
        plugin->setToken(std::move(token));
        return;
    }
    auto plugin = std::make_shared<DeviceToken>();
    // The token and the engine are set before the plugin joins the timeline, since events on other
    // threads may pass through it as soon as it is added. shared_from_this() requires the engine
    // to be owned by a shared_ptr, which make() provides.
    plugin->setToken(std::move(token));
    plugin->setAnalytics(shared_from_this());
    timeline()->add(plugin);
}

void Analytics::processIncomingEvent(const RawEvent& event) {
    // Tested before stamping, so an event of another type costs neither a copy nor a message id.
    if (event.kind() == RawEvent::Kind::other) return;
    runPhases(applyRawEventData(event));
}

void Analytics::processOwnedEvent(std::shared_ptr<RawEvent> event) {
    if (event->kind() == RawEvent::Kind::other) return;
    runPhases(stamp(std::move(event)));
}

// Stamps a clone because the caller's event is const and must stay unchanged; processOwnedEvent
// skips that copy for events built here.
EventPtr<RawEvent> Analytics::applyRawEventData(const RawEvent& event) const { return stamp(event.clone()); }

EventPtr<RawEvent> Analytics::stamp(std::shared_ptr<RawEvent> stamped) const {
    // Takes both ids in a single read, so they come from the same UserInfo state even if another
    // thread dispatches an identify meanwhile. They are copied out, and the event is filled in
    // after the read has ended.
    auto ids = store_->read<UserInfo>([](const UserInfo* state) {
        return state ? std::optional<std::pair<std::string, std::optional<std::string>>>(
                           {state->anonymousId, state->userId})
                     : std::nullopt;
    });
    // Without a UserInfo state nothing is stamped, yet the event is still returned and runs
    // through the phases with the values it came with.
    if (!ids) return stamped;
    stamped->anonymousId = std::move(ids->first);
    // Overwrites even when the state has no user id: an event arriving with "u1" then leaves with
    // none.
    stamped->userId = std::move(ids->second);
    stamped->messageId = platform::uuidString();
    stamped->timestamp = sharedTimestampFormatter().string(platform::Clock::wallNow());
    // Replaces whatever integrations and metadata the event brought along, so each stamped event
    // enters the phases with both empty.
    stamped->integrations = JSON::object({});
    stamped->_metadata = DestinationMetadata{};
    return stamped;
}

}  // namespace orbelan
