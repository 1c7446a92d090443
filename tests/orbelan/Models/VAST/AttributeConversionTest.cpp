/*
 * Pins how attribute texts become typed values. The first three tests drive the shared readers
 * directly with integers, flags, doubles and URLs, where an unreadable text must give an empty
 * optional and not a fallback value. The last test goes one level up, to the fromAttributes
 * factories of the VAST and VMAP records, and fixes which attribute names they accept in which
 * letter case. The tests share no state. Most checks run from local tables whose text or label is
 * streamed into the failure message, so a failing row can be found without a debugger.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "orbelan/Models/VAST/VMAPModel.h"
#include "orbelan/Models/VAST/VastModel.h"

using namespace orbelan;

namespace {

// Flattens an optional URL to optional text, so that the table can compare plain strings and a
// refused URL stays distinct from a URL with some text.
std::optional<std::string> urlText(const std::optional<platform::URL>& url) {
    if (!url) return std::nullopt;
    return url->absoluteString();
}

}  // namespace

// Runs both readers over the same texts, because one text may be valid for one reader and not for
// the other: "1" is the integer 1 and also true, "007" is 7 but no flag, and "Yes" is a flag but
// no number.
TEST(VastAttributeConversion, IntegersAndBooleansFollowTheSharedTextReaders) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> integer;
        std::optional<bool> flag;
    };
    // The integer reader takes the whole text or nothing, with an optional sign and leading zeros,
    // so "300px", "1.0" and " 1" are all refused. 9223372036854775807 is the largest 64-bit value;
    // one more must come back empty rather than wrap or clamp. Flags ignore letter case but not
    // blanks.
    const Case cases[] = {
        {"+300", 300, std::nullopt},
        {"-1", -1, std::nullopt},
        {"007", 7, std::nullopt},
        {"1", 1, true},
        {"0", 0, false},
        {"9223372036854775807", INT64_MAX, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"300px", std::nullopt, std::nullopt},
        {"TRUE", std::nullopt, true},
        {"Yes", std::nullopt, true},
        {"No", std::nullopt, false},
        {"false", std::nullopt, false},
        {" true", std::nullopt, std::nullopt},
        {"t", std::nullopt, std::nullopt},
        {"maybe", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(attributeInt(c.text), c.integer) << c.text;
        EXPECT_EQ(attributeBool(c.text), c.flag) << c.text;
    }
    // A missing attribute has to pass through the readers as empty, so callers can hand over a
    // lookup result without testing it first.
    EXPECT_EQ(attributeInt(std::nullopt), std::nullopt);
    EXPECT_EQ(attributeBool(std::nullopt), std::nullopt);
}

// Compares two readers on each text. The plain one lets NaN and the infinities through, the finite
// one turns them into an empty optional, and on the other rows both must agree.
TEST(VastAttributeConversion, DoublesReadWholeTextsAndRatiosRefuseNonFiniteNumbers) {
    struct Case {
        const char* text;
        std::optional<double> number;  // NaN stands for "a NaN"
        std::optional<double> finite;
    };
    const double nan = std::nan("");
    // The numbers are exactly representable in binary, which is why plain equality works below.
    // "0x1p3" is hexadecimal floating point, 1 times 2 to the power 3, so 8. A comma is no decimal
    // separator, and "1,5" is refused whole instead of being cut to 1.
    const Case cases[] = {
        {"1.5", 1.5, 1.5},
        {"2e0", 2.0, 2.0},
        {"-0.25", -0.25, -0.25},
        {"0x1p3", 8.0, 8.0},
        {"nan", nan, std::nullopt},
        {"inf", INFINITY, std::nullopt},
        {"-Infinity", -INFINITY, std::nullopt},
        {" 1.5", std::nullopt, std::nullopt},
        {"1.5x", std::nullopt, std::nullopt},
        {"1,5", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto number = attributeDouble(c.text);
        // Must be an ASSERT: the branches below dereference both optionals, which is only valid
        // once they are known to be filled or empty together.
        ASSERT_EQ(number.has_value(), c.number.has_value()) << c.text;
        // NaN is unequal to itself, so the expected NaN needs its own branch; EXPECT_EQ would fail
        // even on a correct result.
        if (number && std::isnan(*c.number)) {
            EXPECT_TRUE(std::isnan(*number)) << c.text;
        } else if (number) {
            EXPECT_EQ(*number, *c.number) << c.text;
        }
        EXPECT_EQ(attributeFiniteDouble(c.text), c.finite) << c.text;
    }
}

// Contrasts the routes from text to URL: attribute values are taken as they stand, while element
// texts are trimmed first and then either parsed plainly or percent-encoded, depending on the form
// argument.
TEST(VastAttributeConversion, URLsFromAttributesAndElementTexts) {
    struct Case {
        const char* label;
        std::optional<std::string> actual;
        std::optional<std::string> expected;
    };
    // The encoded form keeps a percent sign only when two hex digits follow it. In the long query
    // "%20" and "%2f" survive, while "%zz" becomes "%25zz", "%4" becomes "%254" and the final "%"
    // becomes "%25". Brackets and the hash are encoded as well, so "[ERRORCODE]#f" ends as
    // "%5BERRORCODE%5D%23f". Plain form refuses an inner blank that encoded form turns into "%20".
    const Case cases[] = {
        {"attribute, absolute", urlText(attributeURL("https://a.example.com/x?y=1")), "https://a.example.com/x?y=1"},
        {"attribute, relative", urlText(attributeURL("/vast/ad.xml")), "/vast/ad.xml"},
        {"attribute, not trimmed", urlText(attributeURL(" https://a.example.com")), std::nullopt},
        {"attribute, blank inside", urlText(attributeURL("https://a.example.com/x y")), std::nullopt},
        {"attribute, empty", urlText(attributeURL("")), std::nullopt},
        {"attribute, missing", urlText(attributeURL(std::nullopt)), std::nullopt},
        {"plain, trimmed", urlText(urlFromElementText(" \n https://a.example.com/x\t\n", ElementURLForm::plain)),
         "https://a.example.com/x"},
        {"plain, blank inside", urlText(urlFromElementText("https://a.example.com/x y", ElementURLForm::plain)),
         std::nullopt},
        {"plain, escapes kept", urlText(urlFromElementText("https://a.example.com/x%20y", ElementURLForm::plain)),
         "https://a.example.com/x%20y"},
        {"encoded, trimmed and blank encoded",
         urlText(urlFromElementText("\n  https://a.example.com/p?q=a b  \n", ElementURLForm::encoded)),
         "https://a.example.com/p?q=a%20b"},
        {"encoded, escapes kept and a stray percent sign encoded",
         urlText(urlFromElementText("https://a.example.com/p?q=%20&r=%2fx&s=%zz&t=%4&u=100%", ElementURLForm::encoded)),
         "https://a.example.com/p?q=%20&r=%2fx&s=%25zz&t=%254&u=100%25"},
        {"encoded, macro brackets and hash",
         urlText(urlFromElementText("https://a.example.com/e?c=[ERRORCODE]#f", ElementURLForm::encoded)),
         "https://a.example.com/e?c=%5BERRORCODE%5D%23f"},
        {"encoded, non-ASCII as UTF-8 bytes",
         urlText(urlFromElementText("https://a.example.com/caf\xC3\xA9", ElementURLForm::encoded)),
         "https://a.example.com/caf%C3%A9"},
        {"encoded, only blanks", urlText(urlFromElementText(" \n ", ElementURLForm::encoded)), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.label;
    // Trimming covers tabs, carriage returns and line feeds at both ends, but leaves the blank
    // between the words alone.
    EXPECT_EQ(trimmedElementText("\n\t VAST text \r\n"), "VAST text");
}

// Feeds wrongly cased names to the factories and expects the fields to stay at their defaults,
// then shows the two places where letter case is ignored: the attributes of a creative and the
// skip offset of a linear creative.
TEST(VastAttributeConversion, AttributeNamesMatchWithLetterCaseExceptOnCreativesAndSkipOffsets) {
    // keptDefault is true when the misspelt name was ignored. For factories that return an
    // optional, that means no record was built at all.
    struct Case {
        const char* label;
        bool keptDefault;
    };
    // Records with several misspelt names are built once up front, so that one table row can check
    // all their fields together.
    const VastAd ad = VastAd::fromAttributes({{"ID", "a"}, {"Sequence", "1"}, {"conditionalad", "true"}});
    const VastMediaFile media =
        VastMediaFile::fromAttributes({{"Width", "640"}, {"Delivery", "streaming"}, {"apiframework", "VPAID"}});
    const VastTrackingEvent event = VastTrackingEvent::fromAttributes({{"Event", "start"}, {"OFFSET", "5"}});
    const VastIcon icon = VastIcon::fromAttributes({{"Width", "36"}, {"XPosition", "left"}, {"PXRatio", "2"}});
    const VastNonLinear nonLinear = VastNonLinear::fromAttributes({{"Width", "300"}, {"HEIGHT", "50"}, {"ID", "n"}});
    const VastCompanionCreative companion = VastCompanionCreative::fromAttributes({{"adslotid", "s"}, {"WIDTH", "3"}});
    // Each value differs from the field's default, or the row would pass even if the name were
    // accepted. That is why AllowMultipleAds carries "false" against a default of true, and
    // Required carries "all" against a default of none. Where a record needs two attributes, as
    // pricing does, the other one is spelt correctly, so only the wrong case can cause the
    // refusal.
    const Case cases[] = {
        {"document Version", VastModel::fromAttributes({{"Version", "4"}}).version.empty()},
        {"ad ID, Sequence, conditionalad", ad.id.empty() && !ad.sequence && !ad.conditionalAd},
        {"impression ID", !VastImpression::fromAttributes({{"ID", "i"}}).id},
        {"wrapper FollowAdditionalWrappers",
         !VastWrapper::fromAttributes({{"FollowAdditionalWrappers", "true"}}).followAdditionalWrappers},
        {"ad system Version", !VastAdSystem::fromAttributes({{"Version", "4.1"}}).version},
        {"pricing Model", !VastPricing::fromAttributes({{"Model", "cpm"}, {"currency", "USD"}})},
        {"verification Vendor", !VastVerification::fromAttributes({{"Vendor", "https://v.example.com"}}).vendor},
        {"resource apiframework", !VastResource::fromAttributes({{"apiframework", "omid"}}).apiFramework},
        {"viewable impression ID", !VastViewableImpression::fromAttributes({{"ID", "v"}})},
        {"universal ad id idregistry", !VastUniversalAdId::fromAttributes({{"idregistry", "r"}, {"idValue", "v"}})},
        {"creative extension Type", !VastCreativeExtension::fromAttributes({{"Type", "t"}}).mimeType},
        {"media file Width, Delivery, apiframework",
         media.width.empty() && media.delivery.empty() && !media.apiFramework},
        {"interactive file Type", !VastInteractiveCreativeFile::fromAttributes({{"Type", "t"}}).type},
        {"click Id", !VastVideoClick::fromAttributes(ClickType::clickThrough, {{"Id", "c"}}).id},
        {"tracking Event, OFFSET", event.type == TrackingEventType::unknown && !event.offset},
        {"icon Width, XPosition, PXRatio", icon.width == 0 && icon.xPosition.empty() && icon.pxratio == 1.0},
        {"icon click tracking ID", !VastIconClickTracking::fromAttributes({{"ID", "i"}}).id},
        {"static resource creativetype", !VastStaticResource::fromAttributes({{"creativetype", "image/png"}})},
        {"non-linear Width, HEIGHT, ID", nonLinear.width.empty() && nonLinear.height.empty() && nonLinear.id.empty()},
        {"ad parameters XMLENCODED", !VastAdParameters::fromAttributes({{"XMLENCODED", "true"}}).xmlEncoded},
        {"category Authority", !VastAdCategory::fromAttributes({{"Authority", "https://iab.com"}})},
        {"survey Type", !VastSurvey::fromAttributes({{"Type", "text/html"}}).type},
        {"extension Type", VastExtension::fromAttributes({{"Type", "t"}}).type.empty()},
        {"creative parameter Name", VastCreativeParameter::fromAttributes({{"Name", "n"}}).name.empty()},
        {"companion ads Required",
         VastCompanionAds::fromAttributes({{"Required", "all"}}).required == CompanionsRequirement::none},
        {"companion adslotid, WIDTH", !companion.adSlotId && companion.width == 0},
        {"vmap Version", VMAPModel::fromAttributes({{"Version", "1.0"}}).version.empty()},
        {"ad break BreakId", !VMAPAdBreak::fromAttributes({{"BreakId", "b"}}).breakId},
        {"ad source AllowMultipleAds", VMAPAdSource::fromAttributes({{"AllowMultipleAds", "false"}}).allowMultipleAds},
        {"vmap tracking Event",
         VMAPTrackingEvent::fromAttributes({{"Event", "breakStart"}}).event == VMAPTrackingEventType::unknown},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.keptDefault) << c.label;

    // Here the same kind of odd casing must work: "SEQUENCE" fills sequence and "adid" fills adId.
    // The unrelated "Other" entry must not disturb the rest.
    const VastCreative creative = VastCreative::fromAttributes(
        {{"ID", "c1"}, {"SEQUENCE", "2"}, {"APIFRAMEWORK", "VPAID"}, {"adid", "a1"}, {"Other", "x"}});
    EXPECT_EQ(creative.id, "c1");
    EXPECT_EQ(creative.sequence, 2);
    EXPECT_EQ(creative.apiFramework, "VPAID");
    EXPECT_EQ(creative.adId, "a1");
    // The skip offset stays text in the record and is not turned into seconds, so a clock time and
    // a percentage can both be held unchanged.
    for (const char* name : {"skipoffset", "skipOffset", "SKIPOFFSET"}) {
        EXPECT_EQ(VastLinearCreative::fromAttributes({{name, "00:00:05"}}).skipOffset, "00:00:05") << name;
    }
    EXPECT_EQ(VastLinearCreative::fromAttributes({{"skipoffset", "25%"}}).skipOffset, "25%");
    // Only letter case is forgiven; a hyphen makes it a different name, and the field stays empty.
    EXPECT_EQ(VastLinearCreative::fromAttributes({{"skip-offset", "25%"}}).skipOffset, std::nullopt);
}
