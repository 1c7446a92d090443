#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "orbelan/Ads/AdSize.h"
#include "orbelan/Ads/AdType.h"
#include "orbelan/Ads/FullScreen/MobileFirstViewAdDelegate.h"
#include "orbelan/Core/AnyError.h"
#include "orbelan/Networking/AdRequest.h"
#include "platform/Export.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

namespace platform {
class ViewController;
}

/// A full-screen view ad: loaded for an inventory into the format's one stored bid, then presented full screen over a
/// host's view controller until its page closes it. Every loaded object presents the last stored bid.
/// Its completions and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
class ORBELAN_EXPORT MobileFirstViewAd : public std::enable_shared_from_this<MobileFirstViewAd> {
public:
    /// Receives a new ad object and no error, or no object and the error.
    using CompletionHandler = std::function<void(std::shared_ptr<MobileFirstViewAd> ad, std::optional<AnyError> error)>;

    /// A new ad object without delegate. Ad objects live only in std::shared_ptr, as one keeps itself alive
    /// while it is shown.
    static std::shared_ptr<MobileFirstViewAd> make();

    std::shared_ptr<MobileFirstViewAdDelegate> delegate() const;
    void setDelegate(std::shared_ptr<MobileFirstViewAdDelegate> delegate);

    /// Buys an ad for the inventory adUnitID at the inventory's own size (adSize and showCLoseAd are accepted and not
    /// used; adType defaults to banner). Before start it stops the process with a line saying so. After it, no
    /// container (yet) or no such inventory answers at once with a platform error of code 401; the auction's own answer
    /// comes on the main thread.
    static void loadAd(std::optional<AdSize> adSize, std::optional<AdType> adType, std::int64_t adUnitID,
                       std::optional<bool> showCLoseAd, std::optional<AdRequest> context,
                       CompletionHandler completionHandler);
    /// Presents the stored bid full screen over rootController, from the main queue; returns at once.
    void present(std::shared_ptr<platform::ViewController> rootController);

private:
    MobileFirstViewAd() = default;

    mutable platform::Mutex mutex_;
    std::shared_ptr<MobileFirstViewAdDelegate> delegate_ GUARDED_BY(mutex_);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
