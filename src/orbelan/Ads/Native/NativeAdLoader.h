#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "orbelan/Ads/Native/NativeAd.h"
#include "orbelan/Ads/Native/NativeAdLoaderDelegate.h"
#include "orbelan/Core/JSON.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Models/OpenRTB/Asset.h"
#include "orbelan/Models/OpenRTB/Bid.h"
#include "orbelan/Networking/AdRequest.h"
#include "orbelan/Networking/AdTrackerType.h"
#include "platform/Export.h"

namespace orbelan {

/// Buys one native ad for an inventory: asks for the assets its container metadata lists, runs the native
/// auction and turns the winning markup into a NativeAd, handed to the completion and then the delegate.
/// completion and delegate are read when an answer is delivered; they may be set from any thread.
/// Its completions and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
class ORBELAN_EXPORT NativeAdLoader : public std::enable_shared_from_this<NativeAdLoader> {
public:
    /// A loader for inventory adUnitID with no delegate and no completion.
    static std::shared_ptr<NativeAdLoader> make(std::int64_t adUnitID);
    virtual ~NativeAdLoader();

    /// The inventory the auction is run for.
    std::int64_t adUnitID() const { return adUnitID_; }
    /// Receives the answer after the completion; held strongly.
    std::shared_ptr<NativeAdLoaderDelegate> delegate() const;
    void setDelegate(std::shared_ptr<NativeAdLoaderDelegate> delegate);
    /// Receives the answer first; a success holds the std::shared_ptr<NativeAd>.
    CompletionHandler<std::any> completion() const;
    void setCompletion(CompletionHandler<std::any> completion);

    /// Starts one load with request's context. Before start it stops the process with a line saying so, and
    /// answers nothing. After it, every load answers exactly once: a failure of the asset list or of the auction's
    /// early checks before this returns, the auction's own answer later on the main thread. The loader stays alive
    /// until then.
    virtual void loadNativeAd(const AdRequest& request);
    /// Pings url, with "{{REQUEST_ID}}" replaced by requestId, when url is one whole absolute http or https
    /// link (before start that stops the process); does nothing otherwise.
    virtual void performTracker(std::string_view url, std::string_view requestId, AdTrackerType type);

    /// The asset requests of the inventory's metadata, in its order; none when there is no container, no
    /// such inventory or no asset list. Stops the process before start.
    std::optional<std::vector<Asset::Request>> makeNativeRequest() const;
    /// The asset request one metadata entry asks for; none for an entry that is not an object or whose
    /// "type" names no known kind. The kinds, each with the id its asset is asked for by (which the bidder's native
    /// markup gives back) and the entry's keys it reads: "icon" 1 and "img" 2, images ("w", "h", "width_min",
    /// "height_min", "mimes"); "title" 3 ("length", 140 when absent); "video" 7 ("mimes", "min_duration",
    /// "max_duration", "protocols"); the data texts "desc" 4, "ctatext" 5, "sponsored" 6, "rating" 8, "like" 9,
    /// "download" 10, "price" 11, "saleprice" 12, "phone" 13, "address" 14, "des2" 15 and "displayurl" 16
    /// ("length"). "required": true makes any of them required.
    static std::optional<Asset::Request> makeAssetRequest(const JSON& entry);
    /// Hands the auction's result on: a failure with its text, a markup that decodes as a native response
    /// as the NativeAd, anything else as a failure; a markup that does not decode also gets an error-level console
    /// line with the decoder's reason.
    void handleNativeResponse(Result<Bid> result);

protected:
    explicit NativeAdLoader(std::int64_t adUnitID);

private:
    void fail(const std::string& completionText, const std::string& delegateText);
    void fail(const OrbelanSDKError& error);

    struct Receivers;

    const std::int64_t adUnitID_;
    // The delegate and the completion, behind a lock of their own.
    const std::unique_ptr<Receivers> receivers_;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
