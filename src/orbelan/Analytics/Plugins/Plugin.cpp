/*
 * Supplies the default plugin behaviour: the engine link is written and read under one mutex, and
 * events pass through unchanged.
 */
#include "orbelan/Analytics/Plugins/Plugin.h"

namespace orbelan {

std::shared_ptr<Analytics> Plugin::analytics() const {
    platform::MutexLock guard(analyticsLock_);
    return analytics_.lock();
}

void Plugin::setAnalytics(const std::shared_ptr<Analytics>& analytics) {
    platform::MutexLock guard(analyticsLock_);
    analytics_ = analytics;
}

// Calls the virtual setAnalytics, so a subclass's override runs here too.
void Plugin::configure(const std::shared_ptr<Analytics>& analytics) { setAnalytics(analytics); }

void Plugin::update(const Settings&, UpdateType) {}

EventPtr<RawEvent> Plugin::execute(EventPtr<RawEvent> event) { return event; }

void Plugin::shutdown() {}

}  // namespace orbelan
