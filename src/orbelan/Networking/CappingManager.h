#pragma once

#include <memory>
#include <optional>

#include "orbelan/Models/AdNetwork/Capping.h"
#include "orbelan/Utils/Atomic.h"

namespace orbelan {

/// The blacklist gate: holds the capping record of the current container and says whether the app
/// is blacklisted. Safe to read and write from any thread.
class CappingManager {
public:
    /// A manager without a capping record.
    CappingManager() = default;

    /// The shared manager; stops the process when no ad-network runtime has installed one.
    static std::shared_ptr<CappingManager> shared();
    /// Replaces the shared manager (the ad-network runtime does, when it is created).
    static void setShared(std::shared_ptr<CappingManager> manager);

    /// The capping record, absent until a container has arrived.
    std::optional<Capping> config() const { return config_.get(); }
    /// Replaces the capping record whole.
    void setConfig(std::optional<Capping> config) { config_.set(std::move(config)); }
    /// True exactly when a record is held and its blacklist value is 1.
    bool isBlacklisted() const;

private:
    Atomic<std::optional<Capping>> config_;
};

}  // namespace orbelan
