#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "orbelan/Ads/AdSize.h"
#include "orbelan/Ads/AdType.h"
#include "orbelan/Core/AnyError.h"
#include "orbelan/Models/OpenRTB/Bid.h"
#include "orbelan/Networking/AdRequest.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

/// One full-screen format's process-wide last winning bid and the size it was bought for, and the load
/// that replaces them. The bid and the size are written together, when the bid (or its fetched passback)
/// is stored, so a presentation never pairs one load's bid with another's size. Safe from any thread.
class FullScreenAdStore {
public:
    /// Receives whether an ad was loaded, or the error: a platform error of code 401 when the network holds
    /// no container or no such inventory, otherwise the auction's or the passback fetch's error.
    using Completion = std::function<void(bool loaded, std::optional<AnyError> error)>;

    /// The stored bid, if a load has succeeded.
    std::optional<Bid> bid() const;
    /// The stored size, if a load has succeeded.
    std::optional<AdSize> size() const;

    /// Runs one auction for the inventory's own size (adType banner unless given) and stores its winner;
    /// the early failures answer before this returns, on the calling thread.
    void load(std::int64_t adUnitID, std::optional<AdType> adType, std::optional<AdRequest> context,
              Completion completion);

private:
    void store(Bid bid, AdSize size);
    void handleAdResult(Result<Bid> result, const AdSize& size, const Completion& completion);

    mutable platform::Mutex mutex_;
    std::optional<Bid> bid_ GUARDED_BY(mutex_);
    std::optional<AdSize> size_ GUARDED_BY(mutex_);
};

}  // namespace orbelan
