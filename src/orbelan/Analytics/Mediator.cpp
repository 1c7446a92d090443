/*
 * Runs events through an ordered plugin list and lets that list change during a run. Writers build
 * a new vector under the lock and swap it in; readers take a shared pointer to the current one and
 * walk it unlocked. Plugin code is called with the lock released, so a plugin may add or remove
 * plugins from inside its own call.
 */
#include "orbelan/Analytics/Mediator.h"

#include <algorithm>
#include <typeinfo>

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/Plugins/DestinationPlugin.h"

namespace orbelan {

// Starts with an empty list rather than a null pointer, since readers dereference the snapshot
// unchecked.
Mediator::Mediator() : entries_(std::make_shared<const Snapshot>()) {}

std::shared_ptr<const Mediator::Snapshot> Mediator::snapshot() const {
    platform::MutexLock guard(lock_);
    return entries_;
}

Mediator::PluginList Mediator::plugins() const {
    auto entries = snapshot();
    PluginList list;
    list.reserve(entries->size());
    for (const Entry& entry : *entries) list.push_back(entry.plugin);
    return list;
}

void Mediator::add(std::shared_ptr<Plugin> plugin) {
    if (!plugin) {
        Analytics::reportInternalErrorWithoutEngine(*Timeline::refusal(nullptr));
        return;
    }
    auto* destination = dynamic_cast<DestinationPlugin*>(plugin.get());
    {
        platform::MutexLock guard(lock_);
        auto next = std::make_shared<Snapshot>(*entries_);
        next->push_back(Entry{plugin, destination});
        size_.store(next->size(), std::memory_order_release);
        entries_ = std::move(next);
    }
    // Outside the lock, because update is plugin code and may call back into this mediator.
    auto analytics = plugin->analytics();
    if (!analytics) return;
    if (auto settings = analytics->settings()) plugin->update(*settings, UpdateType::initial);
}

std::size_t Mediator::remove(const std::shared_ptr<Plugin>& plugin) {
    const auto entries = snapshot();
    const auto count = static_cast<std::size_t>(
        std::count_if(entries->begin(), entries->end(), [&](const Entry& entry) { return entry.plugin == plugin; }));
    if (count == 0) return 0;
    plugin->shutdown();
    {
        platform::MutexLock guard(lock_);
        // Rebuilt from the current entries_, not from the snapshot counted above, so a plugin
        // added during shutdown() is kept.
        auto next = std::make_shared<Snapshot>();
        for (const Entry& entry : *entries_) {
            if (entry.plugin != plugin) next->push_back(entry);
        }
        size_.store(next->size(), std::memory_order_release);
        entries_ = std::move(next);
    }
    // Starts at 1 because the first shutdown ran before the removal: a plugin listed three times
    // gets two more here.
    for (std::size_t i = 1; i < count; ++i) plugin->shutdown();
    return count;
}

EventPtr<RawEvent> Mediator::execute(EventPtr<RawEvent> event) const {
    if (size_.load(std::memory_order_acquire) == 0) return event;
    const auto entries = snapshot();
    for (const Entry& entry : *entries) {
        if (!event) break;
        if (entry.destination != nullptr) {
            // The destination gets its own reference and its answer is ignored, so the next plugin
            // sees the event as it was before.
            entry.destination->execute(event);
            continue;
        }
        const RawEvent* given = event.get();
        // Taken before the move, since the plugin may release the event; the type_info itself
        // lives as long as the program.
        const std::type_info& givenType = typeid(*given);
        EventPtr<RawEvent> result = entry.plugin->execute(std::move(event));
        // A plugin must give back the type it was given; anything else cannot go on as this event.
        if (result && result.get() != given) {
            const RawEvent& answer = *result;
            if (typeid(answer) != givenType) result = nullptr;
        }
        event = std::move(result);
    }
    return event;
}

void Mediator::apply(const PluginClosure& closure) const {
    const auto entries = snapshot();
    for (const Entry& entry : *entries) {
        closure(entry.plugin);
        if (entry.destination != nullptr) entry.destination->apply(closure);
    }
}

}  // namespace orbelan
