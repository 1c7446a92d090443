#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orbelan/Ads/AdSize.h"
#include "orbelan/Ads/AdType.h"

namespace orbelan {
namespace {

TEST(AdSize, FramesAndNames) {
    struct Case {
        AdSize size;
        double width, height;
        std::string name;
    };
    const std::vector<Case> cases = {
        {AdSize::banner(), 320, 50, "banner"},
        {AdSize::fullBanner(), 468, 60, "fullBanner"},
        {AdSize::largeBanner(), 320, 100, "largeBanner"},
        {AdSize::rectangle(), 250, 250, "rectangle"},
        {AdSize::mediumRectangle(), 300, 250, "mediumRectangle"},
        {AdSize::video(), 480, 360, "video"},
        {AdSize::forCustom(12.5, -3), 12.5, -3, "12.5x-3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.size.frame().width, c.width);
        EXPECT_EQ(c.size.frame().height, c.height);
        EXPECT_EQ(c.size.name(), c.name);
    }
    EXPECT_DOUBLE_EQ(AdSize::mediumRectangle().ratio(), 1.2);
    EXPECT_TRUE(std::isnan(AdSize::forCustom(0, 0).ratio()));
}

TEST(AdType, RawTexts) {
    EXPECT_EQ(toRaw(AdType::banner), "banner");
    EXPECT_EQ(toRaw(AdType::video), "video");
    EXPECT_EQ(toRaw(AdType::nativeAds), "native-ads");
    EXPECT_EQ(adTypeFromRaw("native-ads"), AdType::nativeAds);
    for (const char* text : {"native", "Banner", " video", ""}) EXPECT_FALSE(adTypeFromRaw(text)) << text;
}

}  // namespace
}  // namespace orbelan
