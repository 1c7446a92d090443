#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orbelan/Ads/AdSize.h"
#include "orbelan/Ads/AdType.h"
#include "orbelan/Ads/Banner/AdViewDelegate.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Networking/AdRequest.h"
#include "platform/Export.h"
#include "platform/ui/View.h"

namespace orbelan {

struct Bid;

namespace platform {
class ActivityIndicatorView;
class Button;
class Label;
class WebView;
}  // namespace platform

/// The banner: a view the host places in its layout, gives an inventory id, a size and a type, and asks to
/// load an ad, whose winning markup it shows as a page in its own web view. Made with make(); main queue
/// only.
/// Its delegate and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work half
/// done on the main thread.
class ORBELAN_EXPORT AdView : public platform::View {
public:
    /// A banner with its web view, spinner, error label and hidden close button.
    static std::shared_ptr<AdView> make(platform::Rect frame = {});
    /// A banner whose page's "collapse" moves constraint, the host's constraint that places it.
    static std::shared_ptr<AdView> make(std::shared_ptr<platform::LayoutConstraint> constrainView);
    ~AdView() override;

    std::shared_ptr<AdViewDelegate> delegate() const;
    void setDelegate(std::shared_ptr<AdViewDelegate> delegate);
    std::optional<AdSize> adSize() const;
    void setAdSize(std::optional<AdSize> size);
    std::optional<AdType> adType() const;
    void setAdType(std::optional<AdType> type);
    /// The inventory id.
    std::int64_t unitID() const;
    void setUnitID(std::int64_t unitID);
    /// The host's constraint that "collapse" moves, or none.
    std::shared_ptr<platform::LayoutConstraint> constraintView() const;
    void setConstraintView(std::shared_ptr<platform::LayoutConstraint> constraint);
    /// The type's raw text, or none.
    std::optional<std::string> type() const;
    /// Sets the type from its raw text (an unknown text clears it); none leaves it.
    void setType(std::optional<std::string> raw);
    /// The size's name, or none.
    std::optional<std::string> size() const;
    /// Sets the size from its name (an unknown name is printed and changes nothing); none leaves it.
    void setSize(std::optional<std::string> name);

    /// Starts one load: the auction, then the winning page (or the passback behind an address), the delegate's messages
    /// and the viewable ping. Returns at once. Without a type, or without a size or an inventory id, it tells the
    /// delegate so; with them, before start it stops the process with a line saying so.
    void loadAd(const AdRequest& request);
    /// Shows markup as the banner page with its macros filled; width is not used. No delegate message,
    /// close button or ping follows.
    void loadAdIntoWebView(std::string_view adMarkup, double width, std::string_view bidRequestId, float price);
    /// The banner page for markup: "{{AUCTION_PRICE}}" and "{{REQUEST_ID}}" filled in one forward pass, in
    /// the page's frame; none unless the view's type is banner.
    std::optional<std::string> makeAdMarkup(std::string_view markup, std::string_view requestId, float price) const;
    /// For a responsive inventory, takes a custom size of width with the inventory's aspect ratio. Stops the
    /// process before start, as showCloseButton does.
    void adaptiveSize(double width);
    /// The close button's action: tells the delegate "success"; the view stays.
    void adCloseTapped();
    /// When the inventory asks for a close button ("ad_close"), shows it and sets its alpha to 1, so that it takes
    /// taps at once while its presentationAlpha() fades in over the inventory's "ad_close_delay" seconds.
    void showCloseButton();
    /// The size the layout should give the view: the ad size fitted to the screen's width, or 320 by 50.
    platform::Size intrinsicContentSize() override;
    /// Makes the layout ask for the size again.
    void prepareForInterfaceBuilder();

    /// The web view that shows the page.
    std::shared_ptr<platform::WebView> webView() const;
    /// The spinner, shown while the page loads and hidden while stopped; no tap on it reaches the kit.
    std::shared_ptr<platform::ActivityIndicatorView> indicator() const;
    /// The label that shows a failed load's reason.
    std::shared_ptr<platform::Label> labelError() const;
    /// The close button, inside the web view, hidden and at alpha 0 until showCloseButton(), so that tap() refuses it
    /// before then unless the host calls setHidden(false) and setAlpha(1) on it, and whenever the banner or the web
    /// view is hidden or transparent (as the web view is while a page's "collapse" moves the banner, 0.3 s).
    std::shared_ptr<platform::Button> closeButton() const;
    /// The bottom padding the first "collapse" remembered, or none.
    std::optional<double> paddingBottom() const;

protected:
    AdView(platform::Rect frame);

private:
    class WebEvents;
    friend class WebEvents;

    void setupViews();
    void handleAdResult(Result<Bid> result, AdType type);
    void handlePassbackResult(Result<std::string> result, const Bid& bid, AdType type);
    void showFailure(const std::string& reason, AdType type);
    void showPage(std::string_view page);
    void handleBridgeMessage(const std::string& body);
    void collapse(double target);
    void didStartNavigation();
    void didFinishNavigation();
    void didRequestNewWindow(const std::optional<platform::URL>& url, bool targetsMainFrame);
    void closeFromPage();

    std::shared_ptr<WebEvents> webEvents_;
    std::shared_ptr<AdViewDelegate> delegate_ GUARDED_BY(platform::mainQueueRole);
    std::optional<AdSize> adSize_ GUARDED_BY(platform::mainQueueRole);
    std::optional<AdType> adType_ GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<platform::WebView> webView_ GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<platform::ActivityIndicatorView> indicator_ GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<platform::Label> labelError_ GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<platform::Button> closeButton_ GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<platform::LayoutConstraint> constraintView_ GUARDED_BY(platform::mainQueueRole);
    std::optional<double> paddingBottom_ GUARDED_BY(platform::mainQueueRole);
    std::int64_t unitID_ GUARDED_BY(platform::mainQueueRole) = 0;
    // Whether the web view and close button are pinned; the constraints are made once and kept.
    bool contentConstrained_ GUARDED_BY(platform::mainQueueRole) = false;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
