#include "orbelan/Analytics/Events/RawEvent.h"

#include <typeinfo>

#include "orbelan/Analytics/Events/AliasEvent.h"
#include "orbelan/Analytics/Events/GroupEvent.h"
#include "orbelan/Analytics/Events/IdentifyEvent.h"
#include "orbelan/Analytics/Events/ScreenEvent.h"
#include "orbelan/Analytics/Events/TrackEvent.h"

namespace orbelan {
namespace {

// The common fields of an event of a host's own type, as a model the ordered writer takes.
struct CommonFields {
    RawEvent* event;
    template <class C>
    void code(C& c) {
        event->codeCommon(c, true);
    }
};

}  // namespace

RawEvent::Kind RawEvent::kind() const {
    // The dynamic type decides, never a stored tag: a host's own type copied from a track event must not be
    // cast to one. The five kinds are final, so an exact match is the only way to be one.
    const std::type_info& type = typeid(*this);
    if (type == typeid(TrackEvent)) return Kind::track;
    if (type == typeid(IdentifyEvent)) return Kind::identify;
    if (type == typeid(ScreenEvent)) return Kind::screen;
    if (type == typeid(GroupEvent)) return Kind::group;
    if (type == typeid(AliasEvent)) return Kind::alias;
    return Kind::other;
}

platform::Expected<std::string, platform::json::CodingError> RawEvent::encodeText() const {
    return platform::json::encodeOrderedText(CommonFields{const_cast<RawEvent*>(this)});
}

platform::Expected<void, platform::json::CodingError> RawEvent::appendText(std::string& out) const {
    // Through encodeText, so that an event type of a host's that writes itself differently is kept as it is.
    auto text = encodeText();
    if (!text) return platform::Unexpected(std::move(text).error());
    out += *text;
    return {};
}

std::string RawEvent::toString() const {
    auto text = encodeText();
    return text ? std::move(*text) : text.error().description();
}

void RawEvent::copyCommonFields(const RawEvent* source) {
    if (source == nullptr) return;
    anonymousId = source->anonymousId;
    messageId = source->messageId;
    userId = source->userId;
    timestamp = source->timestamp;
    context = source->context;
    integrations = source->integrations;
    _metadata = source->_metadata;
}

}  // namespace orbelan
