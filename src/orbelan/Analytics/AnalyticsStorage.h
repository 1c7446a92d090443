#pragma once

// The kit's own way to an engine's storage, which a host has no use for: Analytics keeps the storage private and
// names this its friend. Internal; not installed.

#include <memory>

#include "orbelan/Analytics/Analytics.h"

namespace orbelan {

class Storage;
class Store;

struct AnalyticsStorage {
    /// The persistence of engine's write key.
    static const std::shared_ptr<Storage>& of(const Analytics& engine) { return engine.storage_; }

    /// Keeps storage in step with the store's states from then on: the user id, traits and anonymous id of
    /// each UserInfo and the settings of each System that holds some, written on the main queue (the current
    /// values are not delivered, so the first writes follow the engine's providing of its first states).
    static void persistStates(Store& store, const std::shared_ptr<Storage>& storage);
};

}  // namespace orbelan
