#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "orbelan/Analytics/Plugins/Plugin.h"
#include "platform/Export.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

/// The ordered plugin list of one phase. The list is an immutable snapshot replaced as a whole on every
/// change, so a walk keeps the list it started with while plugins are added or removed meanwhile, from
/// any thread or from inside a plugin.
class ORBELAN_EXPORT Mediator {
public:
    using PluginList = std::vector<std::shared_ptr<Plugin>>;

    Mediator();
    Mediator(const Mediator&) = delete;
    Mediator& operator=(const Mediator&) = delete;

    /// The plugins in the order they were added (the same plugin may appear more than once).
    PluginList plugins() const;
    /// Appends the plugin; when it is attached to an engine that holds settings, then sends it those
    /// settings with an initial update. A null plugin is refused and reported as an internal error.
    void add(std::shared_ptr<Plugin> plugin);
    /// Shuts down and removes every entry that is this very object: one shutdown() per entry, the first
    /// before the entries leave the list. Returns the number of entries removed.
    std::size_t remove(const std::shared_ptr<Plugin>& plugin);
    /// Runs a present event through the list: each plugin gets the current result and, unless it is a
    /// destination (whose answer is dropped), replaces it; once a plugin stops the event the rest are skipped.
    EventPtr<RawEvent> execute(EventPtr<RawEvent> event) const;
    /// Calls closure on each plugin of the current list, in order, and right after a destination plugin
    /// lets that destination apply it to its own plugins.
    void apply(const PluginClosure& closure) const;

private:
    struct Entry {
        std::shared_ptr<Plugin> plugin;
        // Looked up once when the plugin is added: events pass through here far more often.
        class DestinationPlugin* destination;
    };
    using Snapshot = std::vector<Entry>;

    std::shared_ptr<const Snapshot> snapshot() const;

    mutable platform::Mutex lock_;
    std::shared_ptr<const Snapshot> entries_ GUARDED_BY(lock_);
    // The size of entries_, readable without the lock: most phases of most timelines are empty, and an
    // event passes them without taking a snapshot.
    std::atomic<std::size_t> size_{0};
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
