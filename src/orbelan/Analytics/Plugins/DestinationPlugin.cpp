/*
 * Gates events for one destination and runs them through its private timeline. An event must pass
 * isDestinationEnabled, then goes through the before and enrichment plugins, the handler for its
 * kind and the after plugins. Without an engine the destination counts as disabled, so events are
 * dropped until configure has run.
 */
#include "orbelan/Analytics/Plugins/DestinationPlugin.h"

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Core/KeyPath.h"

namespace orbelan {
namespace {

// The event's own switch for the destination: off only for a Boolean false at the key path.
bool eventSwitch(const RawEvent& event, const std::string& key) {
    if (!event.integrations) return true;
    const JSON::Object* object = event.integrations->ifObject();
    if (object == nullptr) return true;
    // Most events carry no entry for the destination at all: then nothing is found, without the full read.
    const std::string_view first = std::string_view(key).substr(0, key.find('.'));
    // For the key "A.b" only "A" is looked up here; a key without a dot is looked up whole, as
    // find then returns npos.
    if (object->find(first) == object->end()) return true;
    return event.integrations->value<bool>(KeyPath(key)).value_or(true);
}

}  // namespace

std::shared_ptr<Plugin> DestinationPlugin::add(std::shared_ptr<Plugin> plugin) {
    auto engine = analytics();
    if (auto refused = Timeline::refusal(plugin.get())) {
        if (engine) {
            engine->reportInternalError(*refused);
        } else {
            Analytics::reportInternalErrorWithoutEngine(*refused);
        }
        // The refused plugin is returned as well, so the return value does not tell the caller
        // whether it was added.
        return plugin;
    }
    // Configuring comes first because Mediator::add sends the initial settings only to a plugin
    // that already has its engine.
    if (engine) plugin->configure(engine);
    timeline_->add(plugin);
    return plugin;
}

void DestinationPlugin::apply(const PluginClosure& closure) { timeline_->apply(closure); }

void DestinationPlugin::remove(const std::shared_ptr<Plugin>& plugin) { timeline_->remove(plugin); }

void DestinationPlugin::configure(const std::shared_ptr<Analytics>& analytics) {
    setAnalytics(analytics);
    // Reaches the plugins added before the destination had an engine, which add could not
    // configure.
    apply([&](const std::shared_ptr<Plugin>& plugin) { plugin->configure(analytics); });
}

EventPtr<RawEvent> DestinationPlugin::execute(EventPtr<RawEvent> event) {
    if (!event) return nullptr;
    return process(std::move(event));
}

EventPtr<RawEvent> DestinationPlugin::process(EventPtr<RawEvent> incomingEvent) {
    if (!incomingEvent || !isDestinationEnabled(*incomingEvent)) return nullptr;
    auto event = timeline_->applyPlugins(PluginType::before, std::move(incomingEvent));
    event = timeline_->applyPlugins(PluginType::enrichment, std::move(event));
    // Null means an own plugin stopped the event. Kind other is dropped here because dispatch
    // would pass it through as if it had been handled.
    if (!event || event->kind() == RawEvent::Kind::other) return nullptr;
    auto result = dispatch(std::move(event));
    return timeline_->applyPlugins(PluginType::after, std::move(result));
}

bool DestinationPlugin::isDestinationEnabled(const RawEvent& event) const {
    const bool switchedOn = eventSwitch(event, key());
    auto engine = analytics();
    if (!engine) return false;
    // Null settings count as not listed, so nothing is taken until the engine holds settings.
    const bool listed = engine->readSettings(
        [&](const Settings* settings) { return settings != nullptr && settings->hasIntegrationSettings(key()); });
    return listed && switchedOn;
}

}  // namespace orbelan
