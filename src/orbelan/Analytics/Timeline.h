#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "orbelan/Analytics/Mediator.h"
#include "orbelan/Analytics/Plugins/PluginType.h"
#include "orbelan/Core/AnyError.h"
#include "platform/Export.h"

namespace orbelan {

class DestinationPlugin;

/// The plugins of one engine or of one destination: one Mediator per phase, each keeping its plugins
/// in the order they were added. Safe to use from several threads at once.
class ORBELAN_EXPORT Timeline {
public:
    /// Five empty mediators.
    Timeline();
    virtual ~Timeline() = default;
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    /// The mediator of a phase; every phase has one.
    Mediator& mediator(PluginType type) { return mediators_[static_cast<std::size_t>(type)]; }
    const Mediator& mediator(PluginType type) const { return mediators_[static_cast<std::size_t>(type)]; }

    /// Appends the plugin to the mediator of its type (see Mediator::add for the initial update). A null
    /// plugin, or one whose type is none of the five phases, is refused and reported as an internal error;
    /// the answer says whether it was added.
    bool add(std::shared_ptr<Plugin> plugin);
    /// Why the plugin cannot join a timeline (null, or a type outside the five phases); nothing when it can.
    static std::optional<AnyError> refusal(const Plugin* plugin);
    /// Shuts down and removes every entry that is this very plugin, in every phase; destinations' own
    /// timelines are not searched.
    void remove(const std::shared_ptr<Plugin>& plugin);
    /// Calls closure on every plugin, phase by phase, and on each destination's own plugins right after
    /// the destination.
    void apply(const PluginClosure& closure) const;
    /// The first plugin, phase by phase, that is a T (or derives from it); destinations' own timelines
    /// are not searched.
    template <class T>
    std::shared_ptr<T> find() const;
    /// The first destination plugin of the destination phase whose key equals key exactly.
    std::shared_ptr<DestinationPlugin> find(std::string_view key) const;
    /// Runs one phase on an event: nothing stays nothing, an empty phase changes nothing.
    virtual EventPtr<RawEvent> applyPlugins(PluginType type, EventPtr<RawEvent> event) const;

private:
    std::array<Mediator, allPluginTypes.size()> mediators_;
};

template <class T>
std::shared_ptr<T> Timeline::find() const {
    for (PluginType type : allPluginTypes) {
        for (const auto& plugin : mediator(type).plugins()) {
            if (auto found = std::dynamic_pointer_cast<T>(plugin)) return found;
        }
    }
    return nullptr;
}

}  // namespace orbelan

#endif  // ORBELAN_CPP20
