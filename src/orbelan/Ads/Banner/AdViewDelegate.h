#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <string>

#include "platform/Export.h"
#include "platform/net/URL.h"

namespace orbelan {

class AdView;

/// Hears how a banner's loads go and what its page does. The view holds its delegate strongly.
/// Its methods must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on the
/// main thread.
class ORBELAN_EXPORT AdViewDelegate {
public:
    virtual ~AdViewDelegate();
    /// A load failed; error is the reason shown to a person.
    virtual void adViewDidFailLoad(AdView& adView, const std::string& error) = 0;
    /// The page has been handed to the web view.
    virtual void adViewDidLoad(AdView& adView) = 0;
    /// The page opened a link in a new window. By default the application opens url.
    virtual void adViewDidClickAd(AdView& adView, const platform::URL& url);
    /// The ad was closed, by its close button or by its page; text is "success". Optional: empty by default.
    virtual void adViewDidSuccessCLoseAd([[maybe_unused]] AdView& adView, [[maybe_unused]] const std::string& text) {}
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
