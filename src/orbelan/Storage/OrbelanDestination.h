#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "orbelan/Analytics/Plugins/DestinationPlugin.h"
#include "orbelan/Analytics/QueueTimer.h"
#include "orbelan/Core/Store.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

class Storage;
struct System;

/// The built-in destination: takes its flush timing from the engine's configuration and its API key and
/// host from its entry in the settings.
class OrbelanDestination : public DestinationPlugin,
                           public Subscriber,
                           public std::enable_shared_from_this<OrbelanDestination> {
public:
    /// A destination with its key, an empty own timeline and no engine.
    OrbelanDestination() = default;

    /// The built-in destination key.
    const std::string& key() const override;
    /// Attaches the engine (weakly), takes its storage and subscribes to its System state on the main
    /// queue, current value included; every call subscribes once more.
    void setAnalytics(const std::shared_ptr<Analytics>& analytics) override;
    /// Keeps the "apiKey" and "apiHost" texts of the destination's settings entry.
    void update(const Settings& settings, UpdateType type) override;

    /// The kit's version text.
    static std::string version();

    /// The flush timer of the last System value received, if any.
    std::shared_ptr<QueueTimer> flushTimer() const;
    /// The flush threshold of the last System value received.
    std::int64_t flushAt() const;
    /// The API key of the settings entry.
    std::optional<std::string> apiKey() const;
    /// The API host of the settings entry.
    std::optional<std::string> apiHost() const;
    /// The storage of the engine, once attached.
    std::shared_ptr<Storage> storage() const;

private:
    // Each System value brings the configuration's flush interval and threshold.
    void systemUpdate(const System& state);

    mutable platform::Mutex lock_;
    std::shared_ptr<Storage> storage_ GUARDED_BY(lock_);
    std::shared_ptr<QueueTimer> flushTimer_ GUARDED_BY(lock_);
    std::int64_t flushAt_ GUARDED_BY(lock_) = 20;
    std::optional<std::string> apiKey_ GUARDED_BY(lock_);
    std::optional<std::string> apiHost_ GUARDED_BY(lock_);
};

static_assert(VersionedPlugin<OrbelanDestination>);

}  // namespace orbelan
