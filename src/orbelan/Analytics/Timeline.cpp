#include "orbelan/Analytics/Timeline.h"

#include "orbelan/Analytics/Plugins/DestinationPlugin.h"

namespace orbelan {

Timeline::Timeline() = default;

void Timeline::add(std::shared_ptr<Plugin> plugin) {
    const PluginType type = plugin->type();
    mediator(type).add(std::move(plugin));
}

void Timeline::remove(const std::shared_ptr<Plugin>& plugin) {
    for (PluginType type : allPluginTypes) mediator(type).remove(plugin);
}

void Timeline::apply(const PluginClosure& closure) const {
    for (PluginType type : allPluginTypes) mediator(type).apply(closure);
}

std::shared_ptr<DestinationPlugin> Timeline::find(std::string_view key) const {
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
