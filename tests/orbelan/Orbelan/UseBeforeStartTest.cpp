// A host that uses the ad views and loaders before start: each call stops the process with the line that says so,
// in a process that never started the kit.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "orbelan/Ads/AdSize.h"
#include "orbelan/Ads/AdType.h"
#include "orbelan/Ads/Banner/AdView.h"
#include "orbelan/Ads/FullScreen/InterstitialAd.h"
#include "orbelan/Ads/FullScreen/MobileFirstViewAd.h"
#include "orbelan/Ads/Indexing/AdIndexingLoader.h"
#include "orbelan/Ads/Native/NativeAdLoader.h"
#include "orbelan/Ads/Native/NativeAdView.h"
#include "orbelan/Ads/Video/VideoAdLoader.h"
#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Models/OpenRTB/Asset.h"
#include "orbelan/Models/OpenRTB/Bid.h"
#include "orbelan/Networking/AdRequest.h"
#include "orbelan/Networking/VideoIndexingAPI.h"
#include "orbelan/Orbelan.h"
#include "platform/foundation/Bundle.h"

namespace orbelan {
namespace {

// A call a host makes before start, and the shared service whose absence its line names.
struct EarlyCall {
    const char* name;
    const char* service;
    std::function<void()> call;
};

std::ostream& operator<<(std::ostream& out, const EarlyCall& early) { return out << early.name; }

std::shared_ptr<AdView> readyBanner() {
    auto view = AdView::make();
    view->setAdType(AdType::banner);
    view->setAdSize(AdSize::banner());
    view->setUnitID(1);
    return view;
}

const std::vector<EarlyCall>& earlyCalls() {
    static const std::vector<EarlyCall> calls{
        {"InterstitialAdLoadAd", "AdNetwork",
         [] { InterstitialAd::loadAd(std::nullopt, AdType::banner, 1, std::nullopt, std::nullopt, {}); }},
        {"MobileFirstViewAdLoadAd", "AdNetwork",
         [] { MobileFirstViewAd::loadAd(std::nullopt, AdType::banner, 1, std::nullopt, std::nullopt, {}); }},
        {"AdIndexingLoaderLoadAd", "AdNetwork", [] { AdIndexingLoader::loadAd(30, 1, {}); }},
        {"AdIndexingLoaderIsInLongestTimeCodes", "AdNetwork", [] { AdIndexingLoader::isInLongestTimeCodes(30); }},
        {"AdIndexingLoaderCollectKeywords", "AdNetwork", [] { AdIndexingLoader::collectKeywords(30); }},
        {"VideoAdLoaderLoadAd", "AdController", [] { VideoAdLoader::make(1)->loadAd(AdRequest()); }},
        {"NativeAdLoaderLoadNativeAd", "AdNetwork", [] { NativeAdLoader::make(1)->loadNativeAd(AdRequest()); }},
        {"NativeAdLoaderMakeNativeRequest", "AdNetwork", [] { NativeAdLoader::make(1)->makeNativeRequest(); }},
        {"NativeAdLoaderPerformTracker", "AdController",
         [] { NativeAdLoader::make(1)->performTracker("https://tracker.example/t", "r", AdTrackerType::clicked); }},
        {"NativeAdViewLoadAd", "AdNetwork", [] { NativeAdView::make()->loadAd(1, AdRequest()); }},
        // Once its own checks pass: a type, a size and an inventory id.
        {"AdViewLoadAd", "AdController", [] { readyBanner()->loadAd(AdRequest()); }},
        {"AdViewAdaptiveSize", "AdNetwork", [] { readyBanner()->adaptiveSize(300); }},
        {"AdViewShowCloseButton", "AdNetwork", [] { readyBanner()->showCloseButton(); }},
        // With keys in the info dictionary, as a host that loaded one and has not started yet.
        {"VideoIndexingAPIGetVideoIndexingData", "Session",
         [] {
             platform::Bundle::setMain({{"OrbelanSDKConfig", platform::JsonValue::Object{{"writeKey", "early"}}}});
             VideoIndexingAPI().getVideoIndexingData("content");
         }},
        {"AnalyticsSharedInstance", "Analytics", [] { Analytics::sharedInstance(); }},
        {"EntryLoadAd", "CappingManager",
         [] { Orbelan::loadAd(1, std::nullopt, AdType::banner, AdRequest(), [](Result<Bid>) {}); }},
        {"EntryLoadNativeAd", "CappingManager",
         [] { Orbelan::loadNativeAd(1, std::vector<Asset::Request>{}, AdRequest(), [](Result<Bid>) {}); }},
    };
    return calls;
}

class UseBeforeStartDeathTest : public ::testing::TestWithParam<EarlyCall> {};

TEST_P(UseBeforeStartDeathTest, StopsWithTheBeforeSetupLine) {
    // Each call in a process of its own that never started the kit: re-executed, not forked from this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string line = std::string("^\\[OrbelanUniversalSDK\\] Use ") + GetParam().service +
                             " before setup\\. Please call `OrbelanUniversalSDK\\.start\\(\\)` before you do any "
                             "other things in OrbelanUniversalSDK\\.\n\\[OrbelanUniversalSDK\\] Call "
                             "orbelan::Orbelan::start \\(C: orbelan_startWithConfig\\) before any other call of the "
                             "kit\\.\n$";
    EXPECT_DEATH(GetParam().call(), line);
}

INSTANTIATE_TEST_SUITE_P(KitCalls, UseBeforeStartDeathTest, ::testing::ValuesIn(earlyCalls()),
                         [](const ::testing::TestParamInfo<EarlyCall>& info) { return std::string(info.param.name); });

// A banner missing what its own checks need answers its delegate before start, as after it.
class FailedLoads : public AdViewDelegate {
public:
    void adViewDidFailLoad(AdView&, const std::string& error) override { errors.push_back(error); }
    void adViewDidLoad(AdView&) override {}
    std::vector<std::string> errors;
};

TEST(UseBeforeStart, ABannerWhoseOwnChecksFailAnswersItsDelegate) {
    auto view = AdView::make();
    auto delegate = std::make_shared<FailedLoads>();
    view->setDelegate(delegate);
    view->loadAd(AdRequest());
    view->setAdType(AdType::banner);
    view->loadAd(AdRequest());
    EXPECT_EQ(delegate->errors, (std::vector<std::string>{"Missing Ad Type", "Missing Ad Size or Unit ID"}));
}

}  // namespace
}  // namespace orbelan
