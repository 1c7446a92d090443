#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Ads/Images/Image.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Models/OpenRTB/EventTracker.h"
#include "orbelan/Models/OpenRTB/Link.h"
#include "platform/Export.h"
#include "platform/net/URL.h"

namespace orbelan {

struct NativeAdResponse;

/// One loaded native ad: its texts, image URLs and sizes, video tag, link and trackers, with the click,
/// tracking and image operations an app that draws the ad itself needs. Only the native-ad loader makes
/// one; its fields never change afterwards, so it may be read from any thread.
/// Its completions and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
class ORBELAN_EXPORT NativeAd {
public:
    /// An image asset's URL and size in points.
    struct ImageMetadata {
        std::string url;
        double width = 0;
        double height = 0;

        /// Lists the coding keys for the JSON coder; all three are required.
        template <class C>
        void code(C& c) {
            c("url", url);
            c("width", width);
            c("height", height);
        }
        friend bool operator==(const ImageMetadata&, const ImageMetadata&) = default;
    };

    virtual ~NativeAd() = default;

    virtual const std::optional<std::string>& iconUrl() const { return iconUrl_; }
    virtual const std::optional<std::string>& mainImageUrl() const { return mainImageUrl_; }
    virtual const std::optional<std::string>& title() const { return title_; }
    virtual const std::optional<std::string>& description() const { return description_; }
    virtual const std::optional<std::string>& ctaDescription() const { return ctaDescription_; }
    virtual const std::optional<std::string>& sponsored() const { return sponsored_; }
    virtual const std::optional<std::string>& videoVastTag() const { return videoVastTag_; }
    virtual const std::optional<std::string>& rating() const { return rating_; }
    virtual const std::optional<std::string>& likes() const { return likes_; }
    virtual const std::optional<std::string>& downloads() const { return downloads_; }
    virtual const std::optional<std::string>& price() const { return price_; }
    virtual const std::optional<std::string>& phone() const { return phone_; }
    virtual const std::optional<std::string>& salePrice() const { return salePrice_; }
    virtual const std::optional<std::string>& address() const { return address_; }
    virtual const std::optional<std::string>& additionalDescription() const { return additionalDescription_; }
    virtual const std::optional<std::string>& displayUrl() const { return displayUrl_; }
    virtual const std::optional<Link>& link() const { return link_; }
    virtual const std::optional<std::vector<EventTracker>>& eventTrackers() const { return eventTrackers_; }
    virtual const std::optional<std::string>& requestId() const { return requestId_; }
    virtual const std::optional<std::string>& viewable() const { return viewable_; }
    virtual const std::optional<ImageMetadata>& mainImageMetadata() const { return mainImageMetadata_; }
    virtual const std::optional<ImageMetadata>& iconImageMetadata() const { return iconImageMetadata_; }

    /// Pings the first click tracker, then offers the link's URL (or else its fallback) to shouldOpen, which
    /// answers whether the kit opens it; shouldOpen gets no URL when neither can be opened. shouldOpen runs
    /// exactly once, before this returns. Main thread.
    virtual void performAdClicked(const std::function<bool(const std::optional<platform::URL>&)>& shouldOpen);
    /// Pings the first image impression tracker and the viewable URL, each with the request id filled in.
    virtual void performTrackers();

    /// Fetches the main image; the result arrives on the main thread, or at once with "Invalid main image
    /// URL" when the ad has no usable URL.
    void getMainImage(CompletionHandler<Image> completion) const;
    /// Fetches the icon, as getMainImage does.
    void getIconImage(CompletionHandler<Image> completion) const;

protected:
    NativeAd() = default;

private:
    friend class NativeAdLoader;
    // The ad built from a native response, the winning bid's request id and its viewable URL: each asset
    // with an id from 1 to 16 fills the field of that id (a later asset of one id replaces an earlier one).
    static std::shared_ptr<NativeAd> make(const NativeAdResponse& response, std::optional<std::string> requestId,
                                          std::optional<std::string> viewable);

    std::optional<std::string> iconUrl_;
    std::optional<std::string> mainImageUrl_;
    std::optional<std::string> title_;
    std::optional<std::string> description_;
    std::optional<std::string> ctaDescription_;
    std::optional<std::string> sponsored_;
    std::optional<std::string> videoVastTag_;
    std::optional<std::string> rating_;
    std::optional<std::string> likes_;
    std::optional<std::string> downloads_;
    std::optional<std::string> price_;
    std::optional<std::string> phone_;
    std::optional<std::string> salePrice_;
    std::optional<std::string> address_;
    std::optional<std::string> additionalDescription_;
    std::optional<std::string> displayUrl_;
    std::optional<Link> link_;
    std::optional<std::vector<EventTracker>> eventTrackers_;
    std::optional<std::string> requestId_;
    std::optional<std::string> viewable_;
    std::optional<ImageMetadata> mainImageMetadata_;
    std::optional<ImageMetadata> iconImageMetadata_;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
