#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <any>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Analytics/Configuration.h"
#include "orbelan/Analytics/Events/AliasEvent.h"
#include "orbelan/Analytics/Events/EncodedPayload.h"
#include "orbelan/Analytics/Events/EventProperties.h"
#include "orbelan/Analytics/Events/GroupEvent.h"
#include "orbelan/Analytics/Events/IdentifyEvent.h"
#include "orbelan/Analytics/Events/RawEvent.h"
#include "orbelan/Analytics/Events/ScreenEvent.h"
#include "orbelan/Analytics/Events/TrackEvent.h"
#include "orbelan/Analytics/Logging/LogFilterKind.h"
#include "orbelan/Analytics/Logging/LoggingType.h"
#include "orbelan/Analytics/Logging/MetricType.h"
#include "orbelan/Analytics/Plugins/Plugin.h"
#include "orbelan/Analytics/System.h"
#include "orbelan/Analytics/Timeline.h"
#include "orbelan/Analytics/UserInfo.h"
#include "orbelan/Core/AnyError.h"
#include "orbelan/Core/InternalLog.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Core/Store.h"
#include "orbelan/Settings.h"
#include "platform/Export.h"
#include "platform/thread/Mutex.h"
#include "platform/time/ISO8601DateFormatter.h"

namespace orbelan {

class DestinationPlugin;
class LogTarget;
class Storage;

/// The analytics engine: one per start of the kit, owner of its state store, its storage and its
/// timeline of plugins, through which every event passes phase by phase. Every operation may be called
/// from any thread; events handed in on several threads pass through the plugins at the same time.
class ORBELAN_EXPORT Analytics : public Subscriber, public std::enable_shared_from_this<Analytics> {
public:
    /// Takes the engine's internal logs: the analytics instance whose log plugin was configured last.
    using InternalLogReceiver = InternalLog::Receiver;

    /// The engine's internal log entry, callable from anywhere: writes to the kit's InternalLog, whose current
    /// receiver (if one is alive) gets the message on the calling thread.
    static void internalLog(std::string_view message, std::optional<LogFilterKind> kind, std::string_view function,
                            std::int64_t line);

    /// Makes receiver (held weakly) the one that internal logs go to, replacing the previous one.
    static void setInternalLogReceiver(std::weak_ptr<InternalLogReceiver> receiver);

    /// Builds and starts an engine: its store, the storage of the write key (the one an earlier engine of the
    /// key and data folder still holds, or a new one), an empty timeline, the first System and UserInfo
    /// states, then the kit's own plugins in their fixed order (the log plugin, the built-in destination when
    /// configured, the context, the lifecycle monitor, the device token and, when configured, the lifecycle
    /// events). Nothing reaches it through sharedInstance() yet.
    static std::shared_ptr<Analytics> make(std::shared_ptr<const Configuration> configuration);
    ~Analytics() override;

    /// The current engine. Stops the process when the kit has not been started.
    static std::shared_ptr<Analytics> sharedInstance();
    /// The current engine, or nullptr when the kit has not been started.
    static std::shared_ptr<Analytics> sharedInstanceIfStarted();
    /// Places engine in the shared slot, releasing the previous one (start-up does this); the previous one's
    /// built-in destination is retired (OrbelanDestination::retire), so that shutdown still sends what it stored,
    /// and its lifecycle monitors stop forwarding the application's notifications
    /// (iOSLifecycleMonitor::stopForwarding).
    static void setSharedInstance(std::shared_ptr<Analytics> engine);

    /// The engine's state store, holding one System and one UserInfo state.
    Store& store() const { return *store_; }
    /// The engine's plugins.
    std::shared_ptr<Timeline> timeline() const;
    /// Replaces the engine's plugins; events already under way finish on the timeline they started with.
    void setTimeline(std::shared_ptr<Timeline> timeline);

    /// The configuration held in the System state.
    std::shared_ptr<const Configuration> configuration() const;
    /// The settings held in the System state.
    std::optional<Settings> settings() const;
    /// Calls fn with the settings held in the System state (nullptr when none) without copying them.
    template <class Fn>
    auto readSettings(Fn&& fn) const;
    /// Whether process(event) runs events; false when there is no System state.
    bool enabled() const;
    /// Sets the enabled switch through the store.
    void setEnabled(bool enabled);
    /// Marks the destination's key as enabled (true) in the settings' integrations.
    void manuallyEnableDestination(const DestinationPlugin& plugin);

    /// Configures the plugin with this engine, appends it to its phase and sends it the settings (initial).
    /// A plugin added twice runs twice.
    template <std::derived_from<Plugin> P>
    std::shared_ptr<P> add(std::shared_ptr<P> plugin);
    /// Shuts down and removes every entry that is this very plugin.
    void remove(const std::shared_ptr<Plugin>& plugin);
    /// Calls closure on every plugin, destinations' own plugins right after their destination.
    void apply(const PluginClosure& closure) const;
    /// The first plugin, phase by phase, that is a T.
    template <class T>
    std::shared_ptr<T> find() const;
    /// The first destination of the destination phase with exactly this key.
    std::shared_ptr<DestinationPlugin> find(std::string_view key) const;

    // The event API. Every call runs on the caller's thread to the end of the after phase and reports nothing
    // to the caller. In a dictionary, a number that JSON cannot hold (a NaN, an infinity, a magnitude beyond the
    // decimal range) is sent as null, and one error-level console line names where it stood. Properties or traits
    // that cannot become JSON otherwise go to reportInternalError (fatal) and one error-level console line: a
    // dictionary variant of track, screen or group then sends its event without them; every encodable variant, and
    // identify in both variants, sends nothing.

    /// A track event named name, with the properties when given.
    void track(std::string name, std::optional<PlatformDictionary> properties = std::nullopt);
    /// A track event with encodable properties (an absent optional gives none).
    template <EventEncodable T>
    void track(std::string name, const T& properties);
    /// Sets the user id and traits (none removes them), then an identify event.
    void identify(std::string userId, std::optional<PlatformDictionary> traits);
    /// The same with encodable traits (an absent optional gives none).
    template <EventEncodable T>
    void identify(std::string userId, const T& traits);
    /// Sets the traits, then an identify event; an absent optional is refused.
    template <EventEncodable T>
    void identify(const T& traits);
    /// Sets the user id (the traits stay), then an identify event without traits.
    void identify(std::string userId);
    /// A screen event with the title as its name and the category when given.
    void screen(std::string title, std::optional<std::string> category = std::nullopt);
    /// A screen event with properties.
    void screen(std::string title, std::optional<std::string> category, std::optional<PlatformDictionary> properties);
    /// A screen event with encodable properties (an absent optional gives none).
    template <EventEncodable T>
    void screen(std::string title, std::optional<std::string> category, const T& properties);
    /// A group event without traits.
    void group(std::string groupId);
    /// A group event with traits.
    void group(std::string groupId, std::optional<PlatformDictionary> traits);
    /// A group event with encodable traits (an absent optional gives none).
    template <EventEncodable T>
    void group(std::string groupId, const T& traits);
    /// Sets the user id to newId, then an alias event carrying it.
    void alias(std::string newId);
    /// Hands the push token to the engine's first device-token plugin, adding one at the end of the before
    /// phase when there is none; every event processed afterwards carries it in "device"."token".
    void setDeviceToken(std::string token);

    /// Stamps an event of one of the five kinds and runs it through the four phases, whether or not the
    /// engine is enabled; events of other types are ignored.
    void processIncomingEvent(const RawEvent& event);
    /// A copy of the event stamped from the current UserInfo state: its anonymous and user ids, a new
    /// upper-case UUID message id, the current time, empty integrations and empty metadata. The event
    /// itself when the store holds no UserInfo state.
    EventPtr<RawEvent> applyRawEventData(const RawEvent& event) const;

    /// Runs a copy of the event through the before, enrichment, destination and after phases, unless the
    /// engine is disabled or the event is none of the five kinds. Adds nothing to the event.
    void process(const RawEvent& event);
    /// The same for an event already shared (no copy is made).
    void process(EventPtr<RawEvent> event);
    /// The four phases on one event: each phase gets what the one before gave, except that the after phase
    /// gets the enrichment result (nothing in the destination phase reaches it).
    void runPhases(EventPtr<RawEvent> event) const;

    /// While logging is switched on: a log line of kind (the log plugin's own when absent) to every log
    /// plugin's targets for log lines.
    void log(std::string_view message, std::optional<LogFilterKind> kind, std::string_view function,
             std::int64_t line) const;
    /// While logging is switched on: a metric ("Counter" or "Gauge") to the targets for metrics. The tags
    /// are accepted and not used.
    void metric(MetricType type, std::string_view name, double value,
                const std::optional<std::vector<std::string>>& tags = std::nullopt) const;
    /// While logging is switched on: an event's history entry to the targets for history.
    void history(EventPtr<RawEvent> event, std::any sender, std::string_view function, std::int64_t line) const;
    /// Registers the target with every log plugin; a refusal is written to the internal log.
    void add(const std::shared_ptr<LogTarget>& target, const LoggingType& type) const;
    /// Flushes every target of every log plugin.
    void logFlush() const;
    /// The per-plugin step of log(): writes the line when logging is on and the plugin is a log plugin.
    static void logToPlugin(const std::shared_ptr<Plugin>& plugin, std::string_view message,
                            std::optional<LogFilterKind> kind, std::string_view function, std::int64_t line);

    /// Hands an internal failure on: translated (see AnalyticsError::translate), to the configuration's
    /// error handler when there is one, then as one internal log line. fatal changes nothing.
    void reportInternalError(const AnyError& error, bool fatal = false) const;
    /// The same for code that holds no engine: no error handler is called.
    static void reportInternalErrorWithoutEngine(const AnyError& error, bool fatal = false);

    /// Asks the unified-identity service for a token (start-up does, when no anonymous id is stored): builds
    /// the request on the calling thread from the running device, sends it once through the shared Session
    /// and returns; the answer is handled on the main thread by handleIdentifyIdResult.
    void fetchIdentifyId() const;
    /// Keeps the token of an identity answer as the stored anonymous id of the engine shared at that moment, which
    /// auctions read from then on and engines made later start with, while that engine's events keep the id it
    /// started with and its next identify or alias stores that id over the token.
    /// A failed request, an answer that does not read as one, and an answer without a token are printed
    /// and leave the stored id as it was. The token itself is never printed.
    static void handleIdentifyIdResult(const Result<std::string>& result);

    /// Installs the kit's own plugins (make() does this).
    void platformStartup();
    /// The platform plugins of a new engine, in order: the context, the platform's required plugins and,
    /// when configured, the lifecycle events.
    std::optional<std::vector<std::shared_ptr<Plugin>>> platformPlugins() const;

    /// Where internal log lines of this engine arrive; the log plugin registers it when configured.
    std::weak_ptr<InternalLogReceiver> internalLogReceiver();

private:
    // The kit reaches the storage through it; a host has no use for it.
    friend struct AnalyticsStorage;

    // Receives internal log lines for the engine that owns it.
    class LogReceiver final : public InternalLogReceiver {
    public:
        explicit LogReceiver(Analytics& engine) : engine_(engine) {}
        void internalLog(const std::string& message, std::optional<LogFilterKind> kind, const std::string& function,
                         std::int64_t line) override;

    private:
        Analytics& engine_;
    };

    explicit Analytics(std::shared_ptr<const Configuration> configuration);
    std::shared_ptr<Plugin> addPlugin(std::shared_ptr<Plugin> plugin);
    // What an event call whose conversion failed sends: nothing, or its event without properties or traits.
    static constexpr std::string_view kNothingSent = "nothing is sent";
    static constexpr std::string_view kSentWithoutThem = "the event is sent without them";
    // An event call's conversion, for its console lines: the call ("track"), what names its event (a track's name, a
    // screen's title; empty for the user and group ids, which the console never shows), what it converts
    // ("properties" or "traits"), and what it sends when the conversion fails.
    struct Conversion {
        std::string_view call;
        std::string_view subject;
        std::string_view given;
        std::string_view ifFailed;
    };
    // The encodable variants' conversion: nothing when the value is absent and that is allowed; a reported
    // failure gives false.
    template <class T>
    bool convertEncodable(const T& value, bool absentFails, std::optional<JSON>& out,
                          const Conversion& conversion) const;
    // The dictionary variants' conversion; a reported failure gives false and leaves out empty.
    bool convertDictionary(const std::optional<PlatformDictionary>& dictionary, std::optional<JSON>& out,
                           const Conversion& conversion) const;
    // Reports a failed conversion and tells the host, in one error-level console line, why and what is sent instead.
    void conversionFailed(const AnyError& error, const Conversion& conversion) const;
    // processIncomingEvent for an event the engine owns already: stamped in place, without a copy.
    void processOwnedEvent(std::shared_ptr<RawEvent> event);
    // Stamps event as applyRawEventData describes and hands it back.
    EventPtr<RawEvent> stamp(std::shared_ptr<RawEvent> event) const;

    const std::shared_ptr<Store> store_;
    const std::shared_ptr<Storage> storage_;
    platform::Mutex deviceTokenLock_;
    mutable platform::Mutex timelineLock_;
    std::shared_ptr<Timeline> timeline_ GUARDED_BY(timelineLock_);
    LogReceiver logReceiver_{*this};
};

template <class Fn>
auto Analytics::readSettings(Fn&& fn) const {
    return store_->read<System>(
        [&](const System* system) { return fn(system != nullptr && system->settings ? &*system->settings : nullptr); });
}

template <std::derived_from<Plugin> P>
std::shared_ptr<P> Analytics::add(std::shared_ptr<P> plugin) {
    addPlugin(plugin);
    return plugin;
}

template <class T>
bool Analytics::convertEncodable(const T& value, bool absentFails, std::optional<JSON>& out,
                                 const Conversion& conversion) const {
    auto converted = EventProperties::fromEncodable(value, absentFails);
    if (!converted) return true;
    if (!*converted) {
        conversionFailed(converted->error(), conversion);
        return false;
    }
    out = std::move(**converted);
    return true;
}

template <EventEncodable T>
void Analytics::track(std::string name, const T& properties) {
    std::optional<JSON> json;
    if (!convertEncodable(properties, false, json, {"track", name, "properties", kNothingSent})) return;
    processOwnedEvent(std::make_shared<TrackEvent>(std::move(name), std::move(json)));
}

template <EventEncodable T>
void Analytics::identify(std::string userId, const T& traits) {
    std::optional<JSON> json;
    if (!convertEncodable(traits, false, json, {"identify", {}, "traits", kNothingSent})) return;
    store_->dispatch(UserInfo::SetUserIdAndTraitsAction(userId, json));
    processOwnedEvent(std::make_shared<IdentifyEvent>(std::move(userId), std::move(json)));
}

template <EventEncodable T>
void Analytics::identify(const T& traits) {
    std::optional<JSON> json;
    if (!convertEncodable(traits, true, json, {"identify", {}, "traits", kNothingSent})) return;
    store_->dispatch(UserInfo::SetTraitsAction(json));
    processOwnedEvent(std::make_shared<IdentifyEvent>(std::nullopt, std::move(json)));
}

template <EventEncodable T>
void Analytics::screen(std::string title, std::optional<std::string> category, const T& properties) {
    std::optional<JSON> json;
    if (!convertEncodable(properties, false, json, {"screen", title, "properties", kNothingSent})) return;
    processOwnedEvent(std::make_shared<ScreenEvent>(std::move(title), std::move(category), std::move(json)));
}

template <EventEncodable T>
void Analytics::group(std::string groupId, const T& traits) {
    std::optional<JSON> json;
    if (!convertEncodable(traits, false, json, {"group", {}, "traits", kNothingSent})) return;
    processOwnedEvent(std::make_shared<GroupEvent>(std::move(groupId), std::move(json)));
}

template <class T>
std::shared_ptr<T> Analytics::find() const {
    return timeline()->template find<T>();
}

}  // namespace orbelan

#endif  // ORBELAN_CPP20
