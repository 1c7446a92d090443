/*
 * Pins down how an ad size turns into a name and back, and which raw texts stand for the ad types.
 * A size comes either from a named factory or from two numbers, and its name is then either a
 * fixed word or the width and height joined by "x". Making a custom size and parsing a name can
 * both fail, so the tests look at the outcome before they take the value. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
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
    // The custom rows show that negative sides are accepted and that very large and very small
    // numbers are written out in plain digits.
    const std::vector<Case> cases = {
        {AdSize::banner(), 320, 50, "banner"},
        {AdSize::fullBanner(), 468, 60, "fullBanner"},
        {AdSize::largeBanner(), 320, 100, "largeBanner"},
        {AdSize::rectangle(), 250, 250, "rectangle"},
        {AdSize::mediumRectangle(), 300, 250, "mediumRectangle"},
        {AdSize::video(), 480, 360, "video"},
        {AdSize::forCustom(12.5, -3).value(), 12.5, -3, "12.5x-3"},
        {AdSize::forCustom(1e21, 0.0001).value(), 1e21, 0.0001, "1000000000000000000000x0.0001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.size.frame().width, c.width);
        EXPECT_EQ(c.size.frame().height, c.height);
        EXPECT_EQ(c.size.name(), c.name);
    }
    // The ratio is width over height: 300 / 250 = 1.2.
    EXPECT_DOUBLE_EQ(AdSize::mediumRectangle().ratio(), 1.2);
    // 0 / 0 is not a number, which never equals itself, so it takes isnan to check it.
    EXPECT_TRUE(std::isnan(AdSize::forCustom(0, 0).value().ratio()));
}

TEST(AdSize, ParsesNamesAndWidthByHeight) {
    struct Case {
        const char* name;
        bool custom;
        double width, height;
    };
    // "320x50" has the banner's frame and yet reads back as a custom size: the parser goes by the
    // text and does not match dimensions to a named size.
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
    // Names and the separator are case-sensitive, spaces are not trimmed, and exactly two numbers
    // are needed.
    for (const char* bad : {"Banner", "300X250", "x50", "320x", "1x2x3", " 320x50", "320 x 50", "axb", ""}) {
        auto size = AdSize::fromName(bad);
        ASSERT_TRUE(size.isFailure()) << bad;
        EXPECT_EQ(size.error().description(), "Invalid Ad size. It must be widthxheight format");
    }
}

// The exact bits, so that -0 and 0 differ.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

TEST(AdSize, EveryFiniteCustomSizeReadsBackFromItsName) {
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kMin = std::numeric_limits<double>::min();
    constexpr double kTiny = std::numeric_limits<double>::denorm_min();
    // Chosen edge cases: both zeros, fractions without an exact binary form, and the largest,
    // smallest normal and smallest subnormal doubles.
    std::vector<double> values = {
        0.0,  -0.0,  1.0,  728,   90,    12.5, 0.1, 1.0 / 3, 1e-7, 1e21, 1e300, -1e300, 123456789012345678.0,
        kMax, -kMax, kMin, kTiny, -kTiny};
    // And a fixed-seed sweep over bit patterns, so every exponent range is visited.
    std::mt19937_64 random(20240611);
    // The 18 values above are topped up to 600. Random bits can also spell infinities and NaN,
    // which forCustom refuses, so those draws are dropped.
    while (values.size() < 600) {
        double value = std::bit_cast<double>(random());
        if (std::isfinite(value)) values.push_back(value);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double width = values[i];
        // Pairs each width with a different value: index 0 takes 3, index 100 takes 703 % 600 =
        // 103. As 7 and 600 share no factor, every value also serves once as a height.
        const double height = values[(i * 7 + 3) % values.size()];
        auto size = AdSize::forCustom(width, height);
        ASSERT_TRUE(size.isSuccess()) << width << "x" << height;
        const std::string name = size.value().name();
        // These letters would betray an exponent, "inf" or "nan"; the "x" separator is not among
        // them.
        ASSERT_EQ(name.find_first_of("eEinfa"), std::string::npos) << "plain decimal notation: " << name;
        auto back = AdSize::fromName(name);
        ASSERT_TRUE(back.isSuccess()) << name;
        ASSERT_TRUE(back.value().isCustom()) << name;
        // The match is exact, with no tolerance, so the name has to carry enough digits to restore
        // the same double.
        EXPECT_EQ(bits(back.value().frame().width), bits(width)) << name;
        EXPECT_EQ(bits(back.value().frame().height), bits(height)) << name;
    }
}

TEST(AdSize, NotANumberAndInfinitiesAreRefusedWhereTheSizeIsMade) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // One bad side is enough for a refusal, whichever side it is.
    for (auto [width, height] :
         std::vector<std::pair<double, double>>{{kNaN, 50}, {320, kNaN}, {kInf, 50}, {320, -kInf}, {kNaN, kInf}}) {
        auto size = AdSize::forCustom(width, height);
        ASSERT_TRUE(size.isFailure()) << width << "x" << height;
        EXPECT_EQ(size.error().description(), "Invalid Ad size. Width and height must be finite numbers");
    }
    // Numbers too large for a double never become an infinite size.
    auto huge = AdSize::fromName("1" + std::string(400, '0') + "x1");
    // The width has 401 digits, far above the largest double of about 1.8e308. The refusal comes
    // from parsing, hence the format message and not the one about finite numbers.
    ASSERT_TRUE(huge.isFailure());
    EXPECT_EQ(huge.error().description(), "Invalid Ad size. It must be widthxheight format");
}

TEST(AdType, RawTexts) {
    EXPECT_EQ(toRaw(AdType::banner), "banner");
    EXPECT_EQ(toRaw(AdType::video), "video");
    EXPECT_EQ(toRaw(AdType::nativeAds), "native-ads");
    EXPECT_EQ(adTypeFromRaw("native-ads"), AdType::nativeAds);
    // Raw texts must match exactly; anything else yields no type, with no fallback to a default.
    for (const char* text : {"native", "Banner", " video", ""}) EXPECT_FALSE(adTypeFromRaw(text)) << text;
}

}  // namespace
}  // namespace orbelan
