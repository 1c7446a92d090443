/*
 * Routes an event to the handler for its kind tag; a handler's null result goes back to the caller
 * and stops the event.
 */
#include "orbelan/Analytics/Plugins/EventPlugin.h"

namespace orbelan {
namespace {

// The event as the kind its tag names; the caller has checked the tag.
template <class E>
EventPtr<E> as(EventPtr<RawEvent>&& event) {
    // The static cast checks nothing at run time, so a tag that does not match the object's real
    // type would be undefined behaviour.
    return std::static_pointer_cast<const E>(std::move(event));
}

}  // namespace

EventPtr<RawEvent> EventPlugin::execute(EventPtr<RawEvent> event) { return dispatch(std::move(event)); }

EventPtr<RawEvent> EventPlugin::dispatch(EventPtr<RawEvent> event) {
    if (!event) return nullptr;
    switch (event->kind()) {
        case RawEvent::Kind::identify: return identify(as<IdentifyEvent>(std::move(event)));
        case RawEvent::Kind::track: return track(as<TrackEvent>(std::move(event)));
        case RawEvent::Kind::screen: return screen(as<ScreenEvent>(std::move(event)));
        case RawEvent::Kind::alias: return alias(as<AliasEvent>(std::move(event)));
        case RawEvent::Kind::group: return group(as<GroupEvent>(std::move(event)));
        // Nothing has been moved out on this path, so event is still whole for the return below.
        case RawEvent::Kind::other: break;
    }
    return event;
}

}  // namespace orbelan
