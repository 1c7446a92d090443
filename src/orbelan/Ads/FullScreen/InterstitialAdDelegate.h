#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <string>

#include "platform/Export.h"

namespace orbelan {

class InterstitialAd;

/// Hears what happens to a presented interstitial.
/// Its methods must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on the
/// main thread.
class ORBELAN_EXPORT InterstitialAdDelegate {
public:
    virtual ~InterstitialAdDelegate() = default;
    /// The ad could not be presented; the kit never sends it, and it is empty by default.
    virtual void interstitialAdWith_ad([[maybe_unused]] InterstitialAd& ad,
                                       [[maybe_unused]] const std::string& didFailToPresentContentWithError) {}
    /// The presented ad's page closed it.
    virtual void adDidDismissScreentContentWith_ad(InterstitialAd& ad) = 0;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
