/*
 * Keeps the flush timer and threshold taken from the engine's System state, and the API key and
 * host taken from the settings, for other code to read. setAnalytics stores the engine's storage
 * and subscribes; System values then reach systemUpdate on the main queue, while update takes in
 * the settings. These writers and the getters of the kept values share lock_, and those getters
 * return copies, so a result stays usable after a later change.
 */
#include "orbelan/Storage/OrbelanDestination.h"

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Core/SDKVersion.h"
#include "orbelan/Storage/Storage.h"
#include "platform/dispatch/DispatchQueue.h"

namespace orbelan {

const std::string& OrbelanDestination::key() const {
    // The reference returned needs a string that outlives the call; the static is built once, on
    // first use.
    static const std::string kKey(Settings::builtInDestinationKey);
    return kKey;
}

std::string OrbelanDestination::version() { return sdkVersion(); }

void OrbelanDestination::setAnalytics(const std::shared_ptr<Analytics>& analytics) {
    DestinationPlugin::setAnalytics(analytics);
    // A null engine changes neither the storage taken earlier nor the subscriptions made.
    if (!analytics) return;
    {
        platform::MutexLock guard(lock_);
        storage_ = analytics->storage();
    }
    // The subscription and the timer capture only a weak reference, so neither keeps the
    // destination alive, and a call that comes after its end does nothing.
    std::weak_ptr<OrbelanDestination> weak = weak_from_this();
    analytics->store().subscribe<System>(weak, true, platform::DispatchQueue::main(), [weak](System state) {
        if (auto self = weak.lock()) self->systemUpdate(state);
    });
}

void OrbelanDestination::systemUpdate(const System& state) {
    std::weak_ptr<OrbelanDestination> weak = weak_from_this();
    auto timer = std::make_shared<QueueTimer>(state.configuration->values.flushInterval,
                                              platform::DispatchQueue::main(), [weak] {
                                                  if (auto self = weak.lock()) self->flush();
                                              });
    std::shared_ptr<QueueTimer> previous;  // released outside the lock, which stops it
    platform::MutexLock guard(lock_);
    previous = std::exchange(flushTimer_, std::move(timer));
    flushAt_ = state.configuration->values.flushAt;
}

void OrbelanDestination::update(const Settings& settings, UpdateType) {
    auto entry = settings.integrationSettings(key());
    // A missing entry, a missing name and a value that is not a string all give nothing, which
    // then replaces the earlier value: settings without "apiHost" clear the host kept before.
    const auto text = [&](const char* name) -> std::optional<std::string> {
        if (!entry) return std::nullopt;
        auto found = entry->find(name);
        if (found == entry->end()) return std::nullopt;
        const std::string* value = found->second.ifString();
        return value ? std::optional<std::string>(*value) : std::nullopt;
    };
    auto apiKey = text("apiKey");
    auto apiHost = text("apiHost");
    platform::MutexLock guard(lock_);
    apiKey_ = std::move(apiKey);
    apiHost_ = std::move(apiHost);
}

std::shared_ptr<QueueTimer> OrbelanDestination::flushTimer() const {
    platform::MutexLock guard(lock_);
    return flushTimer_;
}

std::int64_t OrbelanDestination::flushAt() const {
    platform::MutexLock guard(lock_);
    return flushAt_;
}

std::optional<std::string> OrbelanDestination::apiKey() const {
    platform::MutexLock guard(lock_);
    return apiKey_;
}

std::optional<std::string> OrbelanDestination::apiHost() const {
    platform::MutexLock guard(lock_);
    return apiHost_;
}

std::shared_ptr<Storage> OrbelanDestination::storage() const {
    platform::MutexLock guard(lock_);
    return storage_;
}

}  // namespace orbelan
