#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "orbelan/Ads/AdSize.h"
#include "orbelan/Ads/Video/VideoAdLoaderDelegate.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Networking/AdRequest.h"
#include "platform/Export.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

struct Bid;

/// Buys one video ad for an inventory and hands over the winning markup, which the media view plays; it
/// shows nothing itself. Each answer goes first to the completion, then to the delegate, both read when
/// the answer is delivered. Made with make(); safe from any thread.
/// Its completions and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
class ORBELAN_EXPORT VideoAdLoader : public std::enable_shared_from_this<VideoAdLoader> {
public:
    /// Receives the winning markup or the error.
    using Completion = std::function<void(Result<std::string>)>;

    /// A loader for the inventory adUnitID; without a size the auction takes the inventory's.
    static std::shared_ptr<VideoAdLoader> make(std::int64_t adUnitID, std::optional<AdSize> adSize = std::nullopt);

    std::int64_t adUnitID() const { return adUnitID_; }
    const std::optional<AdSize>& adSize() const { return adSize_; }
    std::shared_ptr<VideoAdLoaderDelegate> delegate() const;
    void setDelegate(std::shared_ptr<VideoAdLoaderDelegate> delegate);
    Completion completion() const;
    void setCompletion(Completion completion);

    /// Runs one video auction with request's context. Before start it stops the process with a line saying so. After
    /// it, failures of the auction's early checks are answered before this returns, on the calling thread; the
    /// auction's own answer comes on the main thread.
    void loadAd(const AdRequest& request);

private:
    VideoAdLoader(std::int64_t adUnitID, std::optional<AdSize> adSize);
    void handleAdResult(Result<Bid> result);

    const std::int64_t adUnitID_;
    const std::optional<AdSize> adSize_;
    mutable platform::Mutex mutex_;
    std::shared_ptr<VideoAdLoaderDelegate> delegate_ GUARDED_BY(mutex_);
    Completion completion_ GUARDED_BY(mutex_);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
