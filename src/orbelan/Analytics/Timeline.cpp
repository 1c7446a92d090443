/*
 * Routes plugins and events to one mediator per phase. A plugin is screened by refusal before add
 * files it under its type, while remove and apply walk the phases in allPluginTypes order.
 * applyPlugins runs a single phase, so its caller decides the sequence.
 */
#include "orbelan/Analytics/Timeline.h"

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/AnalyticsError.h"
#include "orbelan/Analytics/Plugins/DestinationPlugin.h"
#include "orbelan/Core/OrbelanSDKError.h"

namespace orbelan {

Timeline::Timeline() = default;

std::optional<AnyError> Timeline::refusal(const Plugin* plugin) {
    // A type outside the phases would index past the mediators.
    std::string reason;
    if (plugin == nullptr) {
        reason = "A null plugin cannot be added";
    } else if (!pluginTypeFromRaw(toRaw(plugin->type()))) {
        // Raw type 5 ends up here, and so does -1, which turns into a huge unsigned number in the
        // range check.
        reason = "A plugin of type " + std::to_string(toRaw(plugin->type())) + " cannot be added";
    } else {
        return std::nullopt;
    }
    return AnyError(AnalyticsError::pluginError(
        AnyError(OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError(std::move(reason))))));
}

bool Timeline::add(std::shared_ptr<Plugin> plugin) {
    if (auto refused = refusal(plugin.get())) {
        Analytics::reportInternalErrorWithoutEngine(*refused);
        return false;
    }
    // Read first, because the next line moves the pointer away.
    const PluginType type = plugin->type();
    mediator(type).add(std::move(plugin));
    return true;
}

void Timeline::remove(const std::shared_ptr<Plugin>& plugin) {
    // Tries each phase rather than asking type(), which is virtual and may answer differently than
    // at add.
    for (PluginType type : allPluginTypes) mediator(type).remove(plugin);
}

void Timeline::apply(const PluginClosure& closure) const {
    for (PluginType type : allPluginTypes) mediator(type).apply(closure);
}

std::shared_ptr<DestinationPlugin> Timeline::find(std::string_view key) const {
    // The first match in list order wins, so a later destination with an equal key stays hidden.
    for (const auto& plugin : mediator(PluginType::destination).plugins()) {
        auto destination = std::dynamic_pointer_cast<DestinationPlugin>(plugin);
        if (destination && destination->key() == key) return destination;
    }
    return nullptr;
}

EventPtr<RawEvent> Timeline::applyPlugins(PluginType type, EventPtr<RawEvent> event) const {
    if (!event) return nullptr;
    return mediator(type).execute(std::move(event));
}

}  // namespace orbelan
