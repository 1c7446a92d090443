#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <string>

#include "orbelan/Analytics/Plugins/EventPlugin.h"
#include "orbelan/Analytics/Timeline.h"
#include "platform/Export.h"

namespace orbelan {

/// A plugin that sends events somewhere, named by its key in the settings' integrations and in an
/// event's integrations. It has a timeline of its own, whose before, enrichment and after plugins run
/// around its handlers for every event it is enabled for. The engine drops what a destination returns.
class ORBELAN_EXPORT DestinationPlugin : public EventPlugin {
public:
    PluginType type() const override { return PluginType::destination; }

    /// The destination's name in the integrations.
    virtual const std::string& key() const = 0;
    /// The destination's own plugins.
    const std::shared_ptr<Timeline>& timeline() const { return timeline_; }

    /// Configures the plugin with this destination's engine, when it has one (a plugin added before
    /// that gets neither configure() nor an update), and appends it to the own timeline.
    virtual std::shared_ptr<Plugin> add(std::shared_ptr<Plugin> plugin);
    /// Timeline::apply on the own timeline.
    virtual void apply(const PluginClosure& closure);
    /// Timeline::remove on the own timeline.
    virtual void remove(const std::shared_ptr<Plugin>& plugin);

    /// Attaches the destination, then configures every plugin of its own timeline with the same engine.
    void configure(const std::shared_ptr<Analytics>& analytics) override;
    /// process(event) for a present event, nothing for none.
    EventPtr<RawEvent> execute(EventPtr<RawEvent> event) override;

    /// When the destination is enabled for the event: its own before and enrichment phases, the handler
    /// of the event's kind (no result for another type), then its own after phase. Nothing otherwise.
    EventPtr<RawEvent> process(EventPtr<RawEvent> incomingEvent);
    /// Whether the destination takes the event: the event does not hold false at the destination's key
    /// path in its integrations, and the engine's settings hold an entry under the whole key.
    bool isDestinationEnabled(const RawEvent& event) const;

private:
    std::shared_ptr<Timeline> timeline_ = std::make_shared<Timeline>();
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
