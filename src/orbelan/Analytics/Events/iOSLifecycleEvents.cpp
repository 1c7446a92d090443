/*
 * Turns the application's launch, foreground and background callbacks into track events. The
 * launch callback and the first activation both lead to handleLaunch, and didFinishLaunching_
 * keeps an activation from repeating a launch already seen. handleLaunch compares the bundle's
 * build with the one kept in the user defaults, sends its events and then stores the present
 * values for the next launch.
 */
#include "orbelan/Analytics/Events/iOSLifecycleEvents.h"

#include "orbelan/Analytics/Analytics.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URL.h"

namespace orbelan {
namespace {

// These keys must stay the same between releases: without a value under kBuildKey, handleLaunch
// takes the launch for a new installation.
constexpr const char* kVersionKey = "VersionKey";
constexpr const char* kBuildKey = "BuildKeyV2";

std::optional<std::string> bundleText(const platform::Bundle& bundle, const char* key) {
    auto value = bundle.objectForInfoDictionaryKey(key);
    // An entry that is not a string counts as missing, just like an absent one.
    if (!value || !value->ifString()) return std::nullopt;
    return std::string(*value->ifString());
}

// A launch option as a platform value: text as it is, a URL as its absolute text; none when missing.
std::optional<PlatformValue> option(const std::optional<LaunchOptions>& options, std::string_view key) {
    if (!options) return std::nullopt;
    const auto found = options->find(std::string(key));
    if (found == options->end()) return std::nullopt;
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so the types
    // can be tried in turn.
    if (const auto* text = std::any_cast<std::string>(&found->second)) return PlatformValue(*text);
    if (const auto* url = std::any_cast<platform::URL>(&found->second)) return PlatformValue(*url);
    return PlatformValue::other(found->second.type().name());
}

}  // namespace

bool iOSLifecycleEvents::switchedOff() const {
    // False when the engine is gone, so callers that need an engine must still check for one
    // themselves.
    auto engine = analytics();
    return engine && !engine->configuration()->values.trackApplicationLifecycleEvents;
}

void iOSLifecycleEvents::application(const std::shared_ptr<platform::Application>&,
                                     const std::optional<LaunchOptions>& options) {
    // Set before the switch is looked at, so a launch seen while events are off is not recorded
    // later by an activation.
    didFinishLaunching_ = true;
    if (switchedOff()) return;
    handleLaunch(options);
}

void iOSLifecycleEvents::applicationDidBecomeActive(const std::shared_ptr<platform::Application>&) {
    // Returns before the flag is touched: if the launch was not seen, the first activation after
    // events are switched on still counts as the launch.
    if (switchedOff()) return;
    // A kit started after the launch takes its first activation for the launch.
    if (didFinishLaunching_.exchange(true)) return;
    // No launch options are known on this route, so "referring_application" and "url" are sent as
    // empty texts.
    handleLaunch(std::nullopt);
}

void iOSLifecycleEvents::handleLaunch(const std::optional<LaunchOptions>& options) {
    auto defaults = platform::UserDefaults::standard();
    const auto previousVersion = defaults->string(kVersionKey);
    const auto previousBuild = defaults->string(kBuildKey);
    const platform::Bundle bundle = platform::Bundle::main();
    const auto version = bundleText(bundle, "CFBundleShortVersionString");
    const auto build = bundleText(bundle, "CFBundleVersion");

    if (auto engine = analytics()) {
        // Only the build decides. No stored build means installed; stored "41" and present "42"
        // means updated; going from version 1.0 to 1.1 with build "42" unchanged sends neither
        // event. A bundle without a build also counts as updated when one was stored.
        if (!previousBuild) {
            engine->track("Application Installed", PlatformDictionary{{"version", PlatformValue(version.value_or(""))},
                                                                      {"build", PlatformValue(build.value_or(""))}});
        } else if (!build || *build != *previousBuild) {
            engine->track("Application Updated",
                          PlatformDictionary{{"previous_version", PlatformValue(previousVersion.value_or(""))},
                                             {"previous_build", PlatformValue(*previousBuild)},
                                             {"version", PlatformValue(version.value_or(""))},
                                             {"build", PlatformValue(build.value_or(""))}});
        }
        PlatformDictionary opened{
            {"from_background", PlatformValue(false)},
            {"version", PlatformValue(version.value_or(""))},
            {"build", PlatformValue(build.value_or(""))},
            {"referring_application",
             option(options, platform::LaunchOptionsKey::sourceApplication).value_or(PlatformValue(""))},
            {"url", option(options, platform::LaunchOptionsKey::url).value_or(PlatformValue(""))}};
        auto properties = JSON::fromDictionary(opened);
        // A failed conversion is reported, but the opening is still recorded, only without
        // properties.
        if (!properties) engine->reportInternalError(AnyError(properties.error()), true);
        engine->processIncomingEvent(
            TrackEvent("Application Opened Not Background",
                       properties ? std::optional<JSON>(std::move(*properties)) : std::nullopt));
    }

    // Stored even when the engine is gone, since this stands outside the engine block. With events
    // switched off handleLaunch does not run, so the older values stay and a later update names
    // them as the previous ones.
    defaults->set(kVersionKey, version ? std::optional<platform::UserDefaults::Value>(*version) : std::nullopt);
    defaults->set(kBuildKey, build ? std::optional<platform::UserDefaults::Value>(*build) : std::nullopt);
    // A failure is only logged, as the events have already been handed over by now.
    if (auto saved = defaults->synchronize(); !saved) {
        Analytics::internalLog("The application's version could not be kept: " + saved.error(), LogFilterKind::error,
                               "handleLaunch", __LINE__);
    }
}

void iOSLifecycleEvents::applicationWillEnterForeground(const std::shared_ptr<platform::Application>&) {
    if (switchedOff()) return;
    auto engine = analytics();
    // Needed besides switchedOff, which also answers false when there is no engine.
    if (!engine) return;
    const platform::Bundle bundle = platform::Bundle::main();
    engine->processIncomingEvent(
        TrackEvent("Application Opened Background",
                   JSON::object({{"from_background", JSON(true)},
                                 {"version", JSON(bundleText(bundle, "CFBundleShortVersionString").value_or(""))},
                                 {"build", JSON(bundleText(bundle, "CFBundleVersion").value_or(""))}})));
}

void iOSLifecycleEvents::applicationDidEnterBackground(const std::shared_ptr<platform::Application>&) {
    if (switchedOff()) return;
    if (auto engine = analytics()) engine->processIncomingEvent(TrackEvent("Application Backgrounded", std::nullopt));
}

}  // namespace orbelan
