/*
 * Writes the current push token into passing events' contexts, handing on a changed clone instead
 * of editing the event received.
 */
#include "orbelan/Analytics/Events/DeviceToken.h"

#include "orbelan/Analytics/Analytics.h"

namespace orbelan {

std::optional<std::string> DeviceToken::token() const {
    platform::MutexLock guard(lock_);
    return token_;
}

void DeviceToken::setToken(std::optional<std::string> token) {
    platform::MutexLock guard(lock_);
    token_ = std::move(token);
}

EventPtr<RawEvent> DeviceToken::execute(EventPtr<RawEvent> event) {
    if (!event || !event->context || !event->context->isObject()) return event;
    // Takes one copy under the lock, so a concurrent setToken cannot change the value between the
    // check and its use.
    auto current = token();
    if (!current) return event;
    PlatformDictionary context = *event->context->dictionaryValue();
    setValue(context, PlatformValue(std::move(*current)), "device.token");
    auto json = JSON::fromDictionary(context);
    // A failed conversion is reported, yet the event still goes on, without the token.
    if (!json) {
        if (auto engine = analytics()) engine->reportInternalError(AnyError(std::move(json).error()), false);
        return event;
    }
    auto changed = event->clone();
    changed->context = std::move(*json);
    return changed;
}

}  // namespace orbelan
