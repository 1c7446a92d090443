#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orbelan/Ads/Native/NativeAd.h"
#include "orbelan/Ads/Video/AdMediaView.h"
#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Models/OpenRTB/EventTracker.h"
#include "orbelan/Models/OpenRTB/Link.h"
#include "orbelan/Networking/AdRequest.h"
#include "platform/Export.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace orbelan {

class NativeAdViewDelegate;

/// A container view for one native ad: it loads the ad, pings its impression trackers (the first 32) and
/// viewable URL as soon as it arrives, handles taps (click trackers, then the link) and reports to its
/// delegate. Filling the outlets with the ad's texts and images is the app's business. Main queue only.
/// Its completions and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
class ORBELAN_EXPORT NativeAdView : public platform::View {
public:
    /// What the view tells its delegate.
    class ORBELAN_EXPORT NativeAdEvent {
    public:
        /// The images' sizes and the video tag of a loaded ad.
        struct MediaContentData {
            std::optional<NativeAd::ImageMetadata> icon;
            std::optional<NativeAd::ImageMetadata> main;
            std::optional<std::string> contentVideo;
        };
        /// An event's name ("AD_LOADED" and the others) and message.
        struct EventData {
            std::string name;
            std::optional<std::string> message;
        };

        /// The ad loaded.
        static NativeAdEvent adLoaded(MediaContentData content) { return NativeAdEvent(Loaded{std::move(content)}); }
        /// The ad failed to load, for the reason given.
        static NativeAdEvent adFailedToLoad(std::string message) { return NativeAdEvent(Failed{std::move(message)}); }
        /// An asset failed to load; the kit never sends it.
        static NativeAdEvent adFailedToLoadAsset(std::string message) {
            return NativeAdEvent(AssetFailed{std::move(message)});
        }
        /// The ad was tapped.
        static NativeAdEvent adClicked() { return NativeAdEvent(Clicked{}); }

        /// The name and message of the event.
        EventData data() const;
        /// The content of an adLoaded event; none for the others.
        std::optional<MediaContentData> mediaContent() const;

    private:
        struct Loaded {
            MediaContentData content;
        };
        struct Failed {
            std::string message;
        };
        struct AssetFailed {
            std::string message;
        };
        struct Clicked {};
        using Value = std::variant<Loaded, Failed, AssetFailed, Clicked>;
        explicit NativeAdEvent(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    /// An empty view with one tap recogniser that calls onClicked.
    static std::shared_ptr<NativeAdView> make(platform::Rect frame = {});
    ~NativeAdView() override;

    /// The loaded ad's viewable URL.
    std::optional<std::string> viewable() const;
    void setViewable(std::optional<std::string> viewable);

    /// The outlets: held weakly; setting one adds the view as a subview of this one.
    std::shared_ptr<platform::ImageView> iconImage() const;
    void setIconImage(const std::shared_ptr<platform::ImageView>& view);
    std::shared_ptr<platform::ImageView> mainImage() const;
    void setMainImage(const std::shared_ptr<platform::ImageView>& view);
    /// The label outlets, named as the ad's fields.
    enum class LabelOutlet {
        title,
        desc,
        ctaDescription,
        sponsored,
        rating,
        likes,
        downloads,
        price,
        salePrice,
        phone,
        address,
        additionalDesc,
        displayUrl
    };
    std::shared_ptr<platform::Label> label(LabelOutlet outlet) const;
    void setLabel(LabelOutlet outlet, const std::shared_ptr<platform::Label>& view);
    /// The media view outlet; setting one also makes its length reports reach the delegate.
    std::shared_ptr<AdMediaView> mediaView() const;
    void attachMediaView(const std::shared_ptr<AdMediaView>& view);

    /// Receives the view's events; held strongly.
    std::shared_ptr<NativeAdViewDelegate> delegate() const;
    void setDelegate(std::shared_ptr<NativeAdViewDelegate> delegate);
    /// When set, receives the URL text a tap would open, and the kit opens nothing.
    std::function<void(const std::string&)> onAdClickAction() const;
    void setOnAdClickAction(std::function<void(const std::string&)> action);
    /// The ad the app set; setting a present ad takes its link, trackers, request id and viewable URL and
    /// pings its trackers.
    std::shared_ptr<NativeAd> nativeAd() const;
    void setNativeAd(std::shared_ptr<NativeAd> ad);

    /// The backing layer's corner radius; a radius above 0 clips to the bounds.
    double cornerRadius() const;
    void setCornerRadius(double radius);
    double borderWidth() const;
    void setBorderWidth(double width);
    std::optional<platform::Color> borderColor() const;
    void setBorderColor(std::optional<platform::Color> color);

    /// Loads an ad of inventory adUnitID with request's context; the answer arrives as an event. Before start it
    /// stops the process with a line saying so.
    virtual void loadAd(std::int64_t adUnitID, const AdRequest& adRequest);
    /// Handles a tap: tells the delegate, pings the non-empty click trackers (the first 32), then opens the
    /// link (or its fallback) or hands it to onAdClickAction.
    virtual void onClicked();
    /// Takes a video length (a number, in seconds) from a notification's object and tells the delegate.
    virtual void didPlayedVideoSucess(const std::any& object);

    /// The loader's answers.
    void handleLoaded(const std::shared_ptr<NativeAd>& ad);
    void handleFailed(const OrbelanSDKError& error);

protected:
    explicit NativeAdView(platform::Rect frame);
    /// Adds the tap recogniser that calls onClicked; run once the view is held by a std::shared_ptr.
    void installTapRecognizer();

private:
    struct State;

    void applyNativeAd(const NativeAd& ad);
    void performTrackers();
    void adopt(const std::shared_ptr<platform::View>& view);

    const std::unique_ptr<State> state_;
};

/// Receives a native-ad view's events.
class ORBELAN_EXPORT NativeAdViewDelegate {
public:
    virtual ~NativeAdViewDelegate() = default;
    /// The view loaded, failed to load or was tapped.
    virtual void onNativeAdViewEvent(NativeAdView& view, const NativeAdView::NativeAdEvent& adEvent) = 0;
    /// The view's media view reported its video's length.
    virtual void onNativeViewDidAdVideoLoadedSucess(NativeAdView& view) = 0;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
