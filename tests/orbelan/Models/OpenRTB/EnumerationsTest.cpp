/*
 * Checks that the OpenRTB enumerations accept exactly their own raw values, both when built from
 * an integer and when decoded from JSON, and that they encode back to the same value. A template
 * helper walks a range of integers through these routes, and a thin wrapper serves enumerations
 * without gaps, which need just their two end points. The remaining tests cover a gap and negative
 * values, the meaning of selected numbers, JSON that is not an integer, lists, and the gender
 * type, whose raw values are letters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "orbelan/Models/OpenRTB/Audio.h"
#include "orbelan/Models/OpenRTB/Banner.h"
#include "orbelan/Models/OpenRTB/Device.h"
#include "orbelan/Models/OpenRTB/Geo.h"
#include "orbelan/Models/OpenRTB/OpenRTBEnums.h"
#include "orbelan/Models/OpenRTB/User.h"
#include "orbelan/Models/OpenRTB/Video.h"
#include "platform/json/Coding.h"

using namespace orbelan;
namespace json = orbelan::platform::json;
using orbelan::platform::JsonValue;

namespace {

// Checks construction, decoding and encoding for every raw value from one below the lowest case
// to one above the highest; `known` says which of them are cases.
template <class E, class Known>
void expectRawValues(const char* name, std::int64_t lowest, std::int64_t highest, Known known) {
    // The extra step at both ends tests the bounds themselves: for 1 to 3 the loop runs from 0 to
    // 4, and 0 and 4 must be refused. Adding a case next to either end therefore fails until the
    // bounds passed in are updated.
    for (std::int64_t raw = lowest - 1; raw <= highest + 1; ++raw) {
        SCOPED_TRACE(std::string(name) + " raw " + std::to_string(raw));
        const bool isCase = known(raw);
        const auto built = enumFromRaw<E>(raw);
        EXPECT_EQ(built.has_value(), isCase);
        // Decoding is checked separately from enumFromRaw so that the two cannot disagree about
        // which numbers are cases.
        const auto decoded = json::decode<E>(JsonValue(raw));
        EXPECT_EQ(decoded.hasValue(), isCase);
        // The conversion back to a number is possible just for real cases; for other values the
        // two checks above are the whole test.
        if (built) {
            EXPECT_EQ(toRaw(*built), raw);
            EXPECT_EQ(json::encode(*built).value(), JsonValue(raw));
            if (decoded) {
                EXPECT_EQ(*decoded, *built);
            }
        }
    }
}

template <class E>
void expectContiguous(const char* name, std::int64_t lowest, std::int64_t highest) {
    // Capturing the bounds by reference is fine because the predicate is used only while this call
    // runs.
    expectRawValues<E>(name, lowest, highest, [&](std::int64_t raw) { return raw >= lowest && raw <= highest; });
}

}  // namespace

TEST(OpenRTBEnumerations, RawValuesFromOneBelowToOneAboveTheirRange) {
    // The two numbers are the lowest and highest raw value. Enumerations that start at 0, such as
    // AdPosition, are also tried with -1.
    expectContiguous<DeliveryMethod>("DeliveryMethod", 1, 3);
    expectContiguous<PlaybackMethod>("PlaybackMethod", 1, 6);
    expectContiguous<ExpandableDirection>("ExpandableDirection", 1, 5);
    expectContiguous<CompanionType>("CompanionType", 1, 3);
    expectContiguous<CreativeAttribute>("CreativeAttribute", 1, 17);
    expectContiguous<ApiFramework>("ApiFramework", 1, 6);
    expectContiguous<VideoProtocol>("VideoProtocol", 1, 10);
    expectContiguous<MediaRating>("MediaRating", 1, 3);
    expectContiguous<AdPosition>("AdPosition", 0, 7);
    expectContiguous<VideoCompanion>("VideoCompanion", 0, 1);
    expectContiguous<Banner::BannerType>("Banner.BannerType", 1, 4);
    expectContiguous<Video::Placement>("Video.Placement", 1, 5);
    expectContiguous<Video::Linearity>("Video.Linearity", 1, 2);
    expectContiguous<Audio::FeedType>("Audio.FeedType", 1, 3);
    expectContiguous<Audio::VolumeMode>("Audio.VolumeMode", 0, 4);
    expectContiguous<Geo::GeoType>("Geo.GeoType", 1, 3);
    expectContiguous<Device::DeviceType>("Device.DeviceType", 1, 7);
    expectContiguous<Device::ConnectionType>("Device.ConnectionType", 0, 7);
}

TEST(OpenRTBEnumerations, VideoStartDelayHasNegativeValuesAndAGap) {
    // The walk covers -3 to 5, so the gap at 1, 2 and 3 is tested along with the values outside
    // both ends.
    expectRawValues<VideoStartDelay>("VideoStartDelay", -2, 4,
                                     [](std::int64_t raw) { return raw == -2 || raw == -1 || raw == 0 || raw == 4; });
    EXPECT_EQ(enumFromRaw<VideoStartDelay>(4), VideoStartDelay::midRoll);
    EXPECT_EQ(json::encode(VideoStartDelay::genericPostRoll).value(), JsonValue(-2));
    // A delay of 30 is a plain number here, not a case. Cutting 2^40 or its negative down to 32
    // bits would give 0, which is a case, so the full 64-bit value has to be compared.
    for (std::int64_t raw : {std::int64_t{30}, std::int64_t{1} << 40, -(std::int64_t{1} << 40)}) {
        EXPECT_FALSE(enumFromRaw<VideoStartDelay>(raw).has_value()) << raw;
        EXPECT_FALSE(json::decode<VideoStartDelay>(JsonValue(raw)).hasValue()) << raw;
    }
}

TEST(OpenRTBEnumerations, CasesKeepTheirOpenRTBNumbers) {
    // The range walks would still pass if two cases swapped numbers, so selected numbers are tied
    // to their names here.
    EXPECT_EQ(enumFromRaw<CreativeAttribute>(5), CreativeAttribute::expandaableUserRollOver);
    EXPECT_EQ(enumFromRaw<VideoProtocol>(7), VideoProtocol::vast4);
    EXPECT_EQ(enumFromRaw<VideoProtocol>(8), VideoProtocol::vast4Wrapper);
    EXPECT_EQ(enumFromRaw<CompanionType>(1), CompanionType::static_);
    EXPECT_EQ(enumFromRaw<CompanionType>(3), CompanionType::iframe);
    EXPECT_EQ(enumFromRaw<MediaRating>(3), MediaRating::mature);
    EXPECT_EQ(enumFromRaw<AdPosition>(0), AdPosition::unknown);
    EXPECT_EQ(enumFromRaw<VideoCompanion>(0), VideoCompanion::concurrent);
    EXPECT_EQ(name(Device::ConnectionType::cellularNetworkUnknownGeneration), "cellularNetworkUnknownGeneration");
    EXPECT_EQ(name(*enumFromRaw<Device::ConnectionType>(3)), "cellularNetworkUnknownGeneration");
    EXPECT_EQ(name(*enumFromRaw<Device::DeviceType>(1)), "mobileOrTablet");
}

TEST(OpenRTBEnumerations, NonIntegerJsonIsNoCase) {
    // None of these may be coerced into the valid raw value 1: 1.5 is not truncated, the string
    // "1" is not parsed and true does not count as 1. Fragments have to be allowed because some
    // texts are bare values, not objects or arrays.
    for (const char* text : {"1.5", "\"1\"", "true", "[1]", "{}"}) {
        auto value = platform::readJson(text, {.allowFragments = true});
        ASSERT_TRUE(value.hasValue()) << text;
        EXPECT_FALSE(json::decode<DeliveryMethod>(*value).hasValue()) << text;
    }
}

TEST(OpenRTBEnumerations, ListWithOneUnknownValueFailsWhole) {
    // The lists differ in one element: 17 is the highest attribute and 18 is no case. The bad
    // element fails the list instead of being skipped.
    EXPECT_TRUE(json::decodeText<std::vector<CreativeAttribute>>("[1,17,5]").hasValue());
    EXPECT_FALSE(json::decodeText<std::vector<CreativeAttribute>>("[1,18,5]").hasValue());
    const std::vector<PlaybackMethod> methods{PlaybackMethod::enterViewportSoundOff, PlaybackMethod::pageLoadSoundOn};
    // The order of the list is kept, so the result is 6 and then 1, not sorted.
    EXPECT_EQ(json::encode(methods).value(), platform::readJson("[6,1]").value());
}

TEST(OpenRTBEnumerations, GenderMatchesLowerCaseLettersExactly) {
    struct Case {
        const char* raw;
        std::optional<User::Gender> gender;
    };
    // Matching does no case folding and no shortening: "M" and "male" are refused although "m" is
    // a case.
    const Case cases[] = {
        {"m", User::Gender::male}, {"f", User::Gender::female}, {"o", User::Gender::other}, {"M", std::nullopt},
        {"O", std::nullopt},       {"", std::nullopt},          {"male", std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = json::decode<User::Gender>(JsonValue(c.raw));
        EXPECT_EQ(decoded.hasValue(), c.gender.has_value()) << c.raw;
        if (decoded && c.gender) {
            EXPECT_EQ(*decoded, *c.gender);
            EXPECT_EQ(json::encode(*decoded).value(), JsonValue(c.raw));
        }
    }
}
