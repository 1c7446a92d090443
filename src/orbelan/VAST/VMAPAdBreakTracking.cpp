// The tracking operations of a VMAP ad break. They live beside the tracking requester, not with the
// break's other code in Models/, because the model folder never reaches up into VAST/.

#include "orbelan/Models/VAST/VMAPAdBreak.h"
#include "orbelan/VAST/TrackingRequester.h"
#include "platform/system/Console.h"

namespace orbelan {
namespace {

// One line on the plain standard output (no kit prefix), then one request for the URL alone.
void fireBreakURL(VMAPTrackingEventType type, const platform::URL& url) {
    std::string line = "tracking event of type: ";
    line += toRaw(type);
    line += ", url: ";
    line += url.absoluteString();
    platform::Console::writeLine(line);
    track({url});
}

}  // namespace

void VMAPAdBreak::trackEvent(VMAPTrackingEventType type) const {
    for (const VMAPTrackingEvent& event : trackingEvents) {
        if (event.event == type && event.url) fireBreakURL(type, *event.url);
    }
}

void VMAPAdBreak::trackEvents(const std::vector<platform::URL>& urls) const {
    for (const platform::URL& url : urls) fireBreakURL(VMAPTrackingEventType::breakEnd, url);
}

}  // namespace orbelan
