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

TEST(AdSize, ParsesNamesAndWidthByHeight) {
    struct Case {
        const char* name;
        bool custom;
        double width, height;
    };
    for (const Case& c : std::vector<Case>{
             {"banner", false, 320, 50},
             {"video", false, 480, 360},
             {"320x50", true, 320, 50},
             {"0x0", true, 0, 0},
             {"12.5x-3", true, 12.5, -3},
         }) {
        SCOPED_TRACE(c.name);
        auto size = AdSize::fromName(c.name);
        ASSERT_TRUE(size.isSuccess());
        EXPECT_EQ(size.value().isCustom(), c.custom);
        EXPECT_EQ(size.value().frame().width, c.width);
        EXPECT_EQ(size.value().frame().height, c.height);
    }
    for (const char* bad : {"Banner", "300X250", "x50", "320x", "1x2x3", " 320x50", "320 x 50", "axb", ""}) {
        auto size = AdSize::fromName(bad);
        ASSERT_TRUE(size.isFailure()) << bad;
        EXPECT_EQ(size.error().description(), "Invalid Ad size. It must be widthxheight format");
    }
    // A custom size's name reads back as the same size.
    auto custom = AdSize::forCustom(728, 90);
    auto back = AdSize::fromName(custom.name());
    ASSERT_TRUE(back.isSuccess());
    EXPECT_EQ(back.value().frame().width, 728);
    EXPECT_EQ(back.value().frame().height, 90);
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
