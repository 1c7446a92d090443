// Analytics: registering, visiting and finding plugins, and running events through them.

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/Plugins/DestinationPlugin.h"

namespace orbelan {

// Returns the plugin it was given whether or not it was accepted, so the result does not tell the
// caller about a refusal; that is only reported.
std::shared_ptr<Plugin> Analytics::addPlugin(std::shared_ptr<Plugin> plugin) {
    // Refused before configure: a refused plugin must not hold the engine.
    if (auto refused = Timeline::refusal(plugin.get())) {
        reportInternalError(*refused);
        return plugin;
    }
    // Configured before it joins the timeline, so that an event running meanwhile cannot reach it
    // there without its engine.
    plugin->configure(shared_from_this());
    timeline()->add(plugin);
    return plugin;
}

void Analytics::remove(const std::shared_ptr<Plugin>& plugin) { timeline()->remove(plugin); }

void Analytics::apply(const PluginClosure& closure) const { timeline()->apply(closure); }

std::shared_ptr<DestinationPlugin> Analytics::find(std::string_view key) const { return timeline()->find(key); }

void Analytics::process(const RawEvent& event) {
    if (!enabled() || event.kind() == RawEvent::Kind::other) return;
    // The caller keeps its event, so the phases work on a clone; the checks come first to spare
    // that copy for dropped events.
    runPhases(event.clone());
}

void Analytics::process(EventPtr<RawEvent> event) {
    if (!event || !enabled() || event->kind() == RawEvent::Kind::other) return;
    runPhases(std::move(event));
}

void Analytics::runPhases(EventPtr<RawEvent> event) const {
    const auto phases = timeline();
    auto before = phases->applyPlugins(PluginType::before, std::move(event));
    auto enrichment = phases->applyPlugins(PluginType::enrichment, std::move(before));
    // Passed as a copy and the result ignored: the after phase receives what enrichment returned,
    // not what the destinations return.
    phases->applyPlugins(PluginType::destination, enrichment);
    phases->applyPlugins(PluginType::after, std::move(enrichment));
}

}  // namespace orbelan
