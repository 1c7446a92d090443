#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include "orbelan/Analytics/Events/AliasEvent.h"
#include "orbelan/Analytics/Events/GroupEvent.h"
#include "orbelan/Analytics/Events/IdentifyEvent.h"
#include "orbelan/Analytics/Events/ScreenEvent.h"
#include "orbelan/Analytics/Events/TrackEvent.h"
#include "orbelan/Analytics/Plugins/Plugin.h"
#include "platform/Export.h"

namespace orbelan {

/// A plugin with one handler per event kind. Its execute() hands each event to the handler of its kind
/// (by the value's type, not its type text) and passes events of other types through unchanged.
class ORBELAN_EXPORT EventPlugin : public Plugin {
public:
    /// Each handler returns its event unchanged by default; nothing stops the event.
    virtual EventPtr<IdentifyEvent> identify(EventPtr<IdentifyEvent> event) { return event; }
    virtual EventPtr<TrackEvent> track(EventPtr<TrackEvent> event) { return event; }
    virtual EventPtr<GroupEvent> group(EventPtr<GroupEvent> event) { return event; }
    virtual EventPtr<AliasEvent> alias(EventPtr<AliasEvent> event) { return event; }
    virtual EventPtr<ScreenEvent> screen(EventPtr<ScreenEvent> event) { return event; }
    /// Forgets what the plugin knows of the user; does nothing by default.
    virtual void reset() {}
    /// Sends out whatever the plugin holds; does nothing by default.
    virtual void flush() {}

    EventPtr<RawEvent> execute(EventPtr<RawEvent> event) override;

protected:
    /// The handler of the event's kind, or the event itself for another type.
    EventPtr<RawEvent> dispatch(EventPtr<RawEvent> event);
};

/// Marks an event plugin that serves the engine rather than events (the log plugin).
class UtilityPlugin : public EventPlugin {};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
