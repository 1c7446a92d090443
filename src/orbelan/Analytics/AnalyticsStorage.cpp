/*
 * Mirrors the store's states into storage through two subscriptions, one for each state type. The
 * handlers hold the storage weakly, so a pending subscription does not keep it alive, and a state
 * arriving after it is gone is dropped.
 */
#include "orbelan/Analytics/AnalyticsStorage.h"

#include "orbelan/Analytics/System.h"
#include "orbelan/Analytics/UserInfo.h"
#include "orbelan/Core/Store.h"
#include "orbelan/Storage/Storage.h"
#include "platform/dispatch/DispatchQueue.h"

namespace orbelan {

void AnalyticsStorage::persistStates(Store& store, const std::shared_ptr<Storage>& storage) {
    std::weak_ptr<Storage> weak = storage;
    store.subscribe<UserInfo>(weak, false, platform::DispatchQueue::main(), [weak](UserInfo state) {
        auto kept = weak.lock();
        if (!kept) return;
        kept->write(Storage::Constants::userId, state.userId);
        kept->write(Storage::Constants::traits, state.traits);
        kept->write(Storage::Constants::anonymousId, std::optional<std::string>(state.anonymousId));
    });
    store.subscribe<System>(weak, false, platform::DispatchQueue::main(), [weak](System state) {
        auto kept = weak.lock();
        // A state without settings writes nothing, which leaves the stored ones in place.
        if (kept && state.settings) kept->write(Storage::Constants::settings, *state.settings);
    });
}

}  // namespace orbelan
