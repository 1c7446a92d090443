/*
 * Pins the value rules behind the fromAttributes factories: what each field becomes for good, odd,
 * empty and missing texts, and when a factory refuses to build a record. Enumeration texts and
 * numeric error codes are checked in both directions through toRaw and fromRaw. The tests are
 * independent of one another and mostly loop over local tables, with single records for fields
 * that need no table. A recurring theme is the difference between optional fields, which go empty
 * on unreadable text, and plain fields, which fall back to a default such as 0 or 1.0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/VAST/VMAPErrorCodes.h"
#include "orbelan/Models/VAST/VMAPModel.h"
#include "orbelan/Models/VAST/VastErrorCodes.h"
#include "orbelan/Models/VAST/VastModel.h"

using namespace orbelan;

namespace {

// Every case of a text-valued enumeration gives its raw text back, and the raw texts are exactly these.
template <class E>
void expectRawTexts(const std::vector<std::pair<E, std::string>>& table) {
    // Sees only the rows passed in, so a new enumerator is not checked until it gets a row in the
    // caller's table.
    for (const auto& [value, raw] : table) {
        EXPECT_EQ(toRaw(value), raw);
        // The type_identity argument selects the fromRaw overload, since the enumeration appears
        // only in the result and cannot be deduced from a string. fromRaw returns an optional, and
        // an empty one compares unequal to the value, so an unknown text fails here without a
        // dereference.
        EXPECT_EQ(fromRaw(std::type_identity<E>{}, raw), value) << raw;
    }
}

}  // namespace

// Checks the event name and the offset together, as both are read by one factory. Names are
// matched exactly, and an unrecognised or absent name gives unknown instead of a failure.
TEST(VastAttributeRules, TrackingEventNamesAndOffsets) {
    struct Case {
        AttributeDictionary attributes;
        TrackingEventType type;
        std::optional<double> offset;  // NaN stands for "a NaN"
    };
    // An offset with a colon is read as a clock time, hours first: "01:00:00" is 3600 and "15:" is
    // 15 times 3600, so 54000. Without a colon it is a plain number of seconds, so "5" is 5 and
    // "1e1" is 10. Text that is neither, such as "25%" or " 5", gives 0, not an empty offset.
    // Unreadable seconds after zero hours and minutes give -1, whereas "1:x" gives nothing. 1e308
    // hours overflows to infinity when turned into seconds and is dropped.
    const Case cases[] = {
        {{{"event", "start"}}, TrackingEventType::start, std::nullopt},
        {{{"event", "Start"}}, TrackingEventType::unknown, std::nullopt},
        {{{"event", "START"}}, TrackingEventType::unknown, std::nullopt},
        {{{"event", "creativeView"}}, TrackingEventType::creativeView, std::nullopt},
        {{{"event", "loaded"}}, TrackingEventType::unknown, std::nullopt},
        {{{"event", "imp"}}, TrackingEventType::imp, std::nullopt},
        {{{"event", "unknown"}}, TrackingEventType::unknown, std::nullopt},
        {{{"event", "progress"}, {"offset", "00:00:05"}}, TrackingEventType::progress, 5},
        {{{"offset", "01:00:00"}}, TrackingEventType::unknown, 3600},
        {{{"offset", "00:00:05.500"}}, TrackingEventType::unknown, 5.5},
        {{{"offset", "15:"}}, TrackingEventType::unknown, 54000},
        {{{"offset", "00:00:ab"}}, TrackingEventType::unknown, -1},
        {{{"offset", "1:x"}}, TrackingEventType::unknown, std::nullopt},
        {{{"offset", "ab:cd"}}, TrackingEventType::unknown, std::nullopt},
        {{{"offset", "5"}}, TrackingEventType::unknown, 5},
        {{{"offset", "0.25"}}, TrackingEventType::unknown, 0.25},
        {{{"offset", "-2"}}, TrackingEventType::unknown, -2},
        {{{"offset", "1e1"}}, TrackingEventType::unknown, 10},
        {{{"offset", "25%"}}, TrackingEventType::unknown, 0},
        {{{"offset", ""}}, TrackingEventType::unknown, 0},
        {{{"offset", " 5"}}, TrackingEventType::unknown, 0},
        {{{"offset", "5 "}}, TrackingEventType::unknown, 0},
        // Not finite: absent, as JSON has no form for it.
        {{{"offset", "nan"}}, TrackingEventType::unknown, std::nullopt},
        {{{"offset", "-inf"}}, TrackingEventType::unknown, std::nullopt},
        {{{"offset", "nan:00:00"}}, TrackingEventType::unknown, std::nullopt},
        {{{"offset", "1e308:00:00"}}, TrackingEventType::unknown, std::nullopt},
    };
    for (const auto& c : cases) {
        // Joins the first entry's name with the last entry's value, so each row needs at least one
        // attribute. For a row with one attribute this is simply name=value.
        const auto label = c.attributes.begin()->first + "=" + c.attributes.rbegin()->second;
        const VastTrackingEvent event = VastTrackingEvent::fromAttributes(c.attributes);
        EXPECT_EQ(event.type, c.type) << label;
        // Attributes alone never mark an event as tracked or give it a URL, so a new event must
        // start with both unset.
        EXPECT_FALSE(event.tracked) << label;
        EXPECT_FALSE(event.url) << label;
        // Stops the test on a mismatch, because the comparisons below dereference event.offset on
        // the strength of c.offset being filled.
        ASSERT_EQ(event.offset.has_value(), c.offset.has_value()) << label;
        if (c.offset && std::isnan(*c.offset)) {
            EXPECT_TRUE(std::isnan(*event.offset)) << label;
        } else if (c.offset) {
            EXPECT_EQ(*event.offset, *c.offset) << label;
        }
    }
}

// Guards the exact spelling of the raw texts, since a changed letter would break the matching of
// documents as well as any output built from toRaw.
TEST(VastAttributeRules, EnumerationRawTextsAreExact) {
    using T = TrackingEventType;
    // unknown has a raw text of its own, so the literal name "unknown" converts back to the same
    // value that unrecognised event names end up with.
    expectRawTexts<T>({{T::firstQuartile, "firstQuartile"},
                       {T::midpoint, "midpoint"},
                       {T::thirdQuartile, "thirdQuartile"},
                       {T::complete, "complete"},
                       {T::creativeView, "creativeView"},
                       {T::start, "start"},
                       {T::mute, "mute"},
                       {T::unmute, "unmute"},
                       {T::pause, "pause"},
                       {T::rewind, "rewind"},
                       {T::resume, "resume"},
                       {T::fullscreen, "fullscreen"},
                       {T::exitFullscreen, "exitFullscreen"},
                       {T::playerExpand, "playerExpand"},
                       {T::playerCollapse, "playerCollapse"},
                       {T::acceptInvitationLinear, "acceptInvitationLinear"},
                       {T::closeLinear, "closeLinear"},
                       {T::skip, "skip"},
                       {T::progress, "progress"},
                       {T::collapse, "collapse"},
                       {T::expand, "expand"},
                       {T::acceptInvitation, "acceptInvitation"},
                       {T::close, "close"},
                       {T::unknown, "unknown"},
                       {T::imp, "imp"}});
    // These texts start with a capital although the enumerators do not, so the text cannot be
    // derived from the enumerator name.
    expectRawTexts<ClickType>({{ClickType::clickThrough, "ClickThrough"},
                               {ClickType::clickTracking, "ClickTracking"},
                               {ClickType::customClick, "CustomClick"}});
    // The enumerator carries a trailing underscore because inline is a C++ keyword; the raw text
    // has none.
    expectRawTexts<VAdType>(
        {{VAdType::inline_, "inline"}, {VAdType::wrapper, "wrapper"}, {VAdType::unknown, "unknown"}});
    expectRawTexts<PricingModel>({{PricingModel::cpc, "cpc"},
                                  {PricingModel::cpm, "cpm"},
                                  {PricingModel::cpe, "cpe"},
                                  {PricingModel::cpv, "cpv"}});
    expectRawTexts<CompanionsRequirement>({{CompanionsRequirement::all, "all"},
                                           {CompanionsRequirement::any, "any"},
                                           {CompanionsRequirement::none, "none"}});
    expectRawTexts<VastViewableImpressionType>({{VastViewableImpressionType::viewable, "viewable"},
                                                {VastViewableImpressionType::notViewable, "notViewable"},
                                                {VastViewableImpressionType::viewUndetermined, "viewUndetermined"}});
    expectRawTexts<VMAPAdBreakType>({{VMAPAdBreakType::linear, "linear"},
                                     {VMAPAdBreakType::nonlinear, "nonlinear"},
                                     {VMAPAdBreakType::display, "display"},
                                     {VMAPAdBreakType::unknown, "unknown"}});
    expectRawTexts<VMAPTrackingEventType>({{VMAPTrackingEventType::breakStart, "breakStart"},
                                           {VMAPTrackingEventType::breakEnd, "breakEnd"},
                                           {VMAPTrackingEventType::error, "error"},
                                           {VMAPTrackingEventType::unknown, "unknown"}});
    expectRawTexts<VMAPAdSourceTemplate>({{VMAPAdSourceTemplate::vast, "vast"},
                                          {VMAPAdSourceTemplate::vast1, "vast1"},
                                          {VMAPAdSourceTemplate::vast2, "vast2"},
                                          {VMAPAdSourceTemplate::vast3, "vast3"},
                                          {VMAPAdSourceTemplate::vast4, "vast4"},
                                          {VMAPAdSourceTemplate::unknown, "unknown"}});

    // Near misses name no case: another letter case, a blank, the empty text.
    EXPECT_FALSE(fromRaw(std::type_identity<ClickType>{}, "clickThrough"));
    EXPECT_FALSE(fromRaw(std::type_identity<ClickType>{}, "CLICKTRACKING"));
    EXPECT_FALSE(fromRaw(std::type_identity<ClickType>{}, "Customclick"));
    // A trailing blank is enough to miss, so fromRaw does no trimming and callers must pass the
    // bare name.
    EXPECT_FALSE(fromRaw(std::type_identity<ClickType>{}, "ClickThrough "));
    EXPECT_FALSE(fromRaw(std::type_identity<VAdType>{}, "InLine"));
    EXPECT_FALSE(fromRaw(std::type_identity<TrackingEventType>{}, "Skip"));
    EXPECT_FALSE(fromRaw(std::type_identity<VastViewableImpressionType>{}, "Viewable"));
    EXPECT_FALSE(fromRaw(std::type_identity<VMAPTrackingEventType>{}, "BreakStart"));
    EXPECT_FALSE(fromRaw(std::type_identity<PricingModel>{}, ""));
}

// Scans a whole range of numbers instead of testing known codes one by one, so a code added or
// removed by accident shows up as a difference between the collected list and the expected one.
TEST(VastAttributeRules, ErrorCodesRoundTripAndLeaveGaps) {
    std::vector<std::int64_t> vastCodes;
    // The range starts below zero and ends above the highest expected code, 1008, so stray values
    // at either edge are caught too. Each hit must also convert back to the number it came from.
    for (std::int64_t raw = -1; raw <= 1100; ++raw) {
        if (const auto code = fromRaw(std::type_identity<VastErrorCodes>{}, raw)) {
            EXPECT_EQ(toRaw(*code), raw);
            vastCodes.push_back(raw);
        }
    }
    // The order follows from the ascending scan. Gaps count as much as entries: 404, 406 and 407
    // are not codes, so fromRaw must return an empty optional for them.
    EXPECT_EQ(vastCodes, (std::vector<std::int64_t>{100, 101, 102, 200, 201, 202, 203, 204, 300, 301, 302,
                                                    303, 304, 400, 401, 402, 403, 405, 408, 409, 410, 500,
                                                    501, 502, 503, 600, 601, 602, 603, 604, 900, 901}));
    // The scan proves only that a number has some enumerator. These lines tie chosen numbers to
    // their names, so two swapped enumerators would be noticed.
    EXPECT_EQ(fromRaw(std::type_identity<VastErrorCodes>{}, 303), VastErrorCodes::noAdsVastResponse);
    EXPECT_EQ(toRaw(VastErrorCodes::undefinedError), 900);
    EXPECT_EQ(toRaw(VastErrorCodes::generalVPAIDError), 901);
    EXPECT_FALSE(fromRaw(std::type_identity<VastErrorCodes>{}, -100));

    std::vector<std::int64_t> vmapCodes;
    for (std::int64_t raw = -1; raw <= 1100; ++raw) {
        if (const auto code = fromRaw(std::type_identity<VMAPErrorCodes>{}, raw)) {
            EXPECT_EQ(toRaw(*code), raw);
            vmapCodes.push_back(raw);
        }
    }
    // 900 occurs in both code sets, so a raw number alone does not tell which enumeration it
    // belongs to; the type passed to fromRaw decides.
    EXPECT_EQ(vmapCodes, (std::vector<std::int64_t>{900, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008}));
    EXPECT_EQ(fromRaw(std::type_identity<VMAPErrorCodes>{}, 900), VMAPErrorCodes::undefined);
    EXPECT_EQ(fromRaw(std::type_identity<VMAPErrorCodes>{}, 1001), VMAPErrorCodes::vmapResponesVersionNotSupported);
    EXPECT_EQ(fromRaw(std::type_identity<VMAPErrorCodes>{}, 1008), VMAPErrorCodes::adResponseDocumentRetrievalError);
}

// Covers the factories that return an optional because the record makes no sense without certain
// attributes. The first part asks only whether a record was built, the second looks at the
// contents.
TEST(VastAttributeRules, RecordsThatNeedTheirAttributes) {
    struct Case {
        const char* label;
        bool built;
        bool expected;
    };
    // The lambdas reduce factories with different result types to a bool, so one table can hold
    // rows for all of them.
    const auto category = [](AttributeDictionary a) { return VastAdCategory::fromAttributes(a).has_value(); };
    const auto adId = [](AttributeDictionary a) { return VastUniversalAdId::fromAttributes(a).has_value(); };
    const auto pricing = [](AttributeDictionary a) { return VastPricing::fromAttributes(a).has_value(); };
    const auto resource = [](AttributeDictionary a) { return VastStaticResource::fromAttributes(a).has_value(); };
    const auto viewable = [](AttributeDictionary a) { return VastViewableImpression::fromAttributes(a).has_value(); };
    // For most of these records presence is what counts, not content: an empty currency,
    // creativeType, id or registry text is still accepted. The authority is stricter because it
    // must parse as a URL, which "" and "not a url" do not, while a relative one does. The pricing
    // model must name a known case, in any letter case, so "Cpe" passes and "cpa" fails.
    const Case cases[] = {
        {"category with a URL authority", category({{"authority", "https://iabtechlab.com"}}), true},
        {"category with a relative authority", category({{"authority", "iab/categories"}}), true},
        {"category without authority", category({{"id", "1"}}), false},
        {"category with an empty authority", category({{"authority", ""}}), false},
        {"category with an authority that is no URL", category({{"authority", "not a url"}}), false},
        {"universal ad id with both", adId({{"idRegistry", "ad-id.org"}, {"idValue", "X1"}}), true},
        {"universal ad id with two empty texts", adId({{"idRegistry", ""}, {"idValue", ""}}), true},
        {"universal ad id with the registry only", adId({{"idRegistry", "ad-id.org"}}), false},
        {"universal ad id with the value only", adId({{"idValue", "X1"}}), false},
        {"pricing cpm", pricing({{"model", "cpm"}, {"currency", "USD"}}), true},
        {"pricing Cpe, empty currency", pricing({{"model", "Cpe"}, {"currency", ""}}), true},
        {"pricing cpa", pricing({{"model", "cpa"}, {"currency", "USD"}}), false},
        {"pricing without model", pricing({{"currency", "USD"}}), false},
        {"pricing without currency", pricing({{"model", "cpv"}}), false},
        {"static resource with an empty type", resource({{"creativeType", ""}}), true},
        {"static resource without type", resource({}), false},
        {"viewable impression with an id", viewable({{"id", ""}}), true},
        {"viewable impression without id", viewable({{"vendor", "v"}}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected) << c.label;

    const auto priced = VastPricing::fromAttributes({{"model", "CPM"}, {"currency", "usd"}});
    // An ASSERT, since the lines below reach into the optional.
    ASSERT_TRUE(priced);
    // The model is normalised to its enumerator whatever its letter case, but the currency keeps
    // the text it was given: "usd" is not raised to capitals.
    EXPECT_EQ(priced->model, PricingModel::cpm);
    EXPECT_EQ(priced->currency, "usd");
    // The price itself is not an attribute, so it stays empty after fromAttributes. The same goes
    // for uniqueCreativeId and category below.
    EXPECT_FALSE(priced->pricing);
    const auto id = VastUniversalAdId::fromAttributes({{"idRegistry", "ad-id.org"}, {"idValue", "X1"}});
    EXPECT_EQ(id->idRegistry, "ad-id.org");
    EXPECT_EQ(id->idValue, "X1");
    EXPECT_FALSE(id->uniqueCreativeId);
    const auto category2 = VastAdCategory::fromAttributes({{"authority", "https://iabtechlab.com"}});
    EXPECT_EQ(category2->authority->absoluteString(), "https://iabtechlab.com");
    EXPECT_FALSE(category2->category);
}

// Shows the two kinds of number field side by side: width is a plain integer that falls back to 0,
// while assetWidth is optional and goes empty on the same bad text.
TEST(VastAttributeRules, CompanionAttributes) {
    struct Case {
        AttributeDictionary attributes;
        std::int64_t width;
        std::optional<std::int64_t> assetWidth;
        std::optional<double> pxRatio;
        std::optional<std::string> adSlotId;
    };
    // "+300" gives width 300, and "300px" gives 0, not 300, because a number must fill the whole
    // text. Negative widths are kept, so code using them cannot assume a range. Only the
    // all-lowercase pxratio is recognised here. The slot id has two accepted spellings; with both
    // present, adSlotId wins over adSlotID, and an empty slot id is kept as an empty text.
    const Case cases[] = {
        {{}, 0, std::nullopt, std::nullopt, std::nullopt},
        {{{"width", "+300"}, {"assetWidth", "120"}}, 300, 120, std::nullopt, std::nullopt},
        {{{"width", "-1"}, {"assetWidth", "abc"}}, -1, std::nullopt, std::nullopt, std::nullopt},
        {{{"width", "300px"}}, 0, std::nullopt, std::nullopt, std::nullopt},
        {{{"width", " 300"}}, 0, std::nullopt, std::nullopt, std::nullopt},
        {{{"width", ""}}, 0, std::nullopt, std::nullopt, std::nullopt},
        {{{"pxratio", "1.5"}}, 0, std::nullopt, 1.5, std::nullopt},
        {{{"pxratio", "2e0"}}, 0, std::nullopt, 2.0, std::nullopt},
        {{{"pxratio", " 1.5"}}, 0, std::nullopt, std::nullopt, std::nullopt},
        {{{"pxratio", "1.5x"}}, 0, std::nullopt, std::nullopt, std::nullopt},
        {{{"pxratio", ""}}, 0, std::nullopt, std::nullopt, std::nullopt},
        {{{"pxratio", "nan"}}, 0, std::nullopt, std::nullopt, std::nullopt},
        {{{"pxratio", "inf"}}, 0, std::nullopt, std::nullopt, std::nullopt},
        {{{"pxRatio", "2"}}, 0, std::nullopt, std::nullopt, std::nullopt},
        {{{"adSlotID", "slot-9"}}, 0, std::nullopt, std::nullopt, "slot-9"},
        {{{"adSlotId", ""}}, 0, std::nullopt, std::nullopt, ""},
        {{{"adslotid", "slot-9"}}, 0, std::nullopt, std::nullopt, std::nullopt},
        {{{"adSlotID", "upper"}, {"adSlotId", "lower"}}, 0, std::nullopt, std::nullopt, "lower"},
    };
    for (const auto& c : cases) {
        const auto companion = VastCompanionCreative::fromAttributes(c.attributes);
        // The empty row needs its own label, because begin() of an empty dictionary must not be
        // dereferenced.
        const auto label = c.attributes.empty() ? std::string("none")
                                                : c.attributes.begin()->first + "=" + c.attributes.begin()->second;
        EXPECT_EQ(companion.width, c.width) << label;
        // None of the rows sets a height, so it must stay 0 whatever else is read.
        EXPECT_EQ(companion.height, 0) << label;
        EXPECT_EQ(companion.assetWidth, c.assetWidth) << label;
        EXPECT_EQ(companion.pxRatio, c.pxRatio) << label;
        EXPECT_EQ(companion.adSlotId, c.adSlotId) << label;
        EXPECT_TRUE(companion.staticResource.empty() && companion.trackingEvents.empty()) << label;
    }

    const auto full = VastCompanionCreative::fromAttributes({{"height", "250"},
                                                             {"id", ""},
                                                             {"assetHeight", "9"},
                                                             {"expandedWidth", "600"},
                                                             {"expandedHeight", "500"},
                                                             {"apiFramework", "MRAID"}});
    EXPECT_EQ(full.height, 250);
    // An empty id is present but empty, which differs from a missing one; the comparison would
    // fail on an empty optional.
    EXPECT_EQ(full.id, "");
    EXPECT_EQ(full.assetHeight, 9);
    EXPECT_EQ(full.expandedWidth, 600);
    EXPECT_EQ(full.expandedHeight, 500);
    EXPECT_EQ(full.apiFramework, "MRAID");

    struct Requirement {
        AttributeDictionary attributes;
        CompanionsRequirement required;
    };
    // The match is exact and anything else means none, so "ANY" gives none and not any. This is
    // unlike the pricing model, where letter case is ignored.
    const Requirement requirements[] = {
        {{{"required", "any"}}, CompanionsRequirement::any},   {{{"required", "all"}}, CompanionsRequirement::all},
        {{{"required", "none"}}, CompanionsRequirement::none}, {{{"required", "ANY"}}, CompanionsRequirement::none},
        {{{"required", ""}}, CompanionsRequirement::none},     {{}, CompanionsRequirement::none},
    };
    for (const auto& r : requirements) {
        const auto ads = VastCompanionAds::fromAttributes(r.attributes);
        EXPECT_EQ(ads.required, r.required) << (r.attributes.empty() ? "" : r.attributes.begin()->second);
        EXPECT_TRUE(ads.companions.empty());
    }
}

// Goes through records whose optional numbers and flags use the whole-text rules, and whose text
// fields must keep their value untouched, blanks and units included.
TEST(VastAttributeRules, AdWrapperAndMediaFileAttributes) {
    struct AdCase {
        AttributeDictionary attributes;
        std::optional<std::int64_t> sequence;
        std::optional<bool> conditionalAd;
    };
    // An unreadable sequence is empty and not 0, so it cannot be mistaken for a real position.
    // "007" is 7, and "-3" is accepted as it stands.
    const AdCase ads[] = {
        {{{"sequence", "007"}}, 7, std::nullopt},
        {{{"sequence", "-3"}}, -3, std::nullopt},
        {{{"sequence", "1.0"}}, std::nullopt, std::nullopt},
        {{{"sequence", ""}}, std::nullopt, std::nullopt},
        {{{"sequence", " 1"}}, std::nullopt, std::nullopt},
        {{{"conditionalAd", "YES"}}, std::nullopt, true},
        {{{"conditionalAd", "0"}}, std::nullopt, false},
        {{{"conditionalAd", "maybe"}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : ads) {
        const auto ad = VastAd::fromAttributes(c.attributes);
        const auto label = c.attributes.begin()->first + "=" + c.attributes.begin()->second;
        EXPECT_EQ(ad.sequence, c.sequence) << label;
        EXPECT_EQ(ad.conditionalAd, c.conditionalAd) << label;
        // The ad's kind cannot be learned from its attributes, so it stays unknown at this stage.
        EXPECT_EQ(ad.type, VAdType::unknown) << label;
        EXPECT_EQ(ad.id, "") << label;
    }

    const auto wrapper = VastWrapper::fromAttributes(
        {{"followAdditionalWrappers", "false"}, {"allowMultipleAds", "TRUE"}, {"fallbackOnNoAd", "sometimes"}});
    // The field is an optional flag, and an empty optional is unequal to false. The check
    // therefore proves that "false" was read, not merely that nothing was set, which the third
    // flag shows with its unreadable "sometimes".
    EXPECT_EQ(wrapper.followAdditionalWrappers, false);
    EXPECT_EQ(wrapper.allowMultipleAds, true);
    EXPECT_EQ(wrapper.fallbackOnNoAd, std::nullopt);
    EXPECT_FALSE(wrapper.adTagUri);
    // The version is free text and is not trimmed, so the blanks around 4.1 must survive.
    EXPECT_EQ(VastAdSystem::fromAttributes({{"version", " 4.1 "}}).version, " 4.1 ");
    // Unlike the wrapper flags, xmlEncoded is kept as text, so "TRUE" keeps its capitals and is
    // not converted to a bool.
    EXPECT_EQ(VastAdParameters::fromAttributes({{"xmlEncoded", "TRUE"}}).xmlEncoded, "TRUE");
    const auto extension = VastCreativeExtension::fromAttributes({{"type", "application/xml"}});
    EXPECT_EQ(extension.mimeType, "application/xml");
    EXPECT_FALSE(extension.content);

    const auto empty = VastMediaFile::fromAttributes({});
    EXPECT_EQ(empty.id, "");
    EXPECT_TRUE(empty.delivery.empty() && empty.type.empty() && empty.width.empty() && empty.height.empty());
    // These are optionals, so the test is for presence: a scalable flag holding false would still
    // make this fail.
    EXPECT_FALSE(empty.codec || empty.bitrate || empty.scalable || empty.apiFramework || empty.url);

    struct MediaCase {
        AttributeDictionary attributes;
        std::optional<std::int64_t> bitrate;
        std::optional<bool> maintainAspectRatio;
    };
    // "500kbps" must give no bitrate at all; reading the leading 500 would hide the unknown unit.
    // The flag follows the same words as elsewhere, so "Yes" and "0" are read and "maybe" is not.
    const MediaCase media[] = {
        {{{"bitrate", "500"}, {"maintainAspectRatio", "Yes"}}, 500, true},
        {{{"bitrate", "+500"}, {"maintainAspectRatio", "0"}}, 500, false},
        {{{"bitrate", "500kbps"}, {"maintainAspectRatio", "maybe"}}, std::nullopt, std::nullopt},
        {{{"bitrate", " 500"}}, std::nullopt, std::nullopt},
        {{{"bitrate", ""}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : media) {
        const auto file = VastMediaFile::fromAttributes(c.attributes);
        EXPECT_EQ(file.bitrate, c.bitrate) << c.attributes.begin()->second;
        EXPECT_EQ(file.maintainAspectRatio, c.maintainAspectRatio) << c.attributes.begin()->second;
    }
    // Fills the attributes in one go, to show that neighbouring names such as bitrate, minBitrate
    // and maxBitrate do not get mixed up.
    const auto file = VastMediaFile::fromAttributes({{"delivery", "progressive"},
                                                     {"type", "video/mp4"},
                                                     {"width", "640"},
                                                     {"height", " 360px"},
                                                     {"codec", "H.264"},
                                                     {"id", "m1"},
                                                     {"minBitrate", "100"},
                                                     {"maxBitrate", "-1"},
                                                     {"scalable", "TRUE"},
                                                     {"apiFramework", "VPAID"}});
    EXPECT_EQ(file.delivery, "progressive");
    EXPECT_EQ(file.type, "video/mp4");
    EXPECT_EQ(file.width, "640");
    // Width and height of a media file are texts, so " 360px" is kept whole, blank and unit
    // included. Companions and icons store them as integers, where such a text would give 0.
    EXPECT_EQ(file.height, " 360px");
    EXPECT_EQ(file.codec, "H.264");
    EXPECT_EQ(file.id, "m1");
    EXPECT_EQ(file.minBitrate, 100);
    EXPECT_EQ(file.maxBitrate, -1);
    EXPECT_EQ(file.scalable, true);
    EXPECT_EQ(file.apiFramework, "VPAID");

    const auto nonLinear = VastNonLinear::fromAttributes({{"width", " 300 "}, {"height", "50px"}, {"id", "o-1"}});
    EXPECT_EQ(nonLinear.width, " 300 ");
    EXPECT_EQ(nonLinear.height, "50px");
    EXPECT_EQ(nonLinear.id, "o-1");
}

// Icon fields are plain values with defaults, so each unreadable text has to end in a definite
// number: 0 for width and duration, 1.0 for the pixel ratio.
TEST(VastAttributeRules, IconAttributes) {
    struct Case {
        AttributeDictionary attributes;
        std::int64_t width;
        double duration;
        double pxratio;
    };
    // Duration goes through the clock reader even without a colon, so "15" means 15 hours, 54000
    // seconds, unlike a tracking offset, where a bare number means seconds. "02:30" is 2 hours and
    // 30 minutes, 7200 plus 1800, so 9000. Text without any number gives 0, yet "00:00:ab" gives
    // -1, so a duration may be negative.
    const Case cases[] = {
        {{}, 0, 0, 1.0},
        {{{"width", "36"}, {"duration", "00:00:15"}, {"pxratio", "2"}}, 36, 15, 2},
        {{{"width", "36px"}, {"duration", "abc"}, {"pxratio", "abc"}}, 0, 0, 1.0},
        {{{"width", "36.0"}, {"duration", "15"}, {"pxratio", ""}}, 0, 54000, 1.0},
        {{{"width", " 36"}, {"duration", "00:00:ab"}, {"pxratio", "2x"}}, 0, -1, 1.0},
        {{{"width", ""}, {"duration", "02:30"}, {"pxratio", "0.5"}}, 0, 9000, 0.5},
        // Not finite: read as absent, so the defaults.
        {{{"duration", "nan:00:00"}, {"pxratio", "nan"}}, 0, 0, 1.0},
        {{{"duration", "1e308:00:00"}, {"pxratio", "inf"}}, 0, 0, 1.0},
    };
    for (const auto& c : cases) {
        const auto icon = VastIcon::fromAttributes(c.attributes);
        const auto label = c.attributes.empty() ? std::string("none") : c.attributes.rbegin()->second;
        EXPECT_EQ(icon.width, c.width) << label;
        EXPECT_EQ(icon.duration, c.duration) << label;
        EXPECT_EQ(icon.pxratio, c.pxratio) << label;
    }
    const auto icon = VastIcon::fromAttributes({{"program", "AdChoices"},
                                                {"height", "+24"},
                                                {"offset", "00:00:05.250"},
                                                {"xPosition", "left"},
                                                {"yPosition", "Bottom"},
                                                {"apiFramework", "omid"}});
    EXPECT_EQ(icon.program, "AdChoices");
    EXPECT_EQ(icon.height, 24);
    // Fractions of a second are kept: 5.250 is exactly 5.25 in binary, so equality is enough.
    EXPECT_EQ(icon.offset, 5.25);
    EXPECT_EQ(icon.xPosition, "left");
    // Positions are texts and keep their letter case, so code that compares them has to deal with
    // "Bottom" as well as "bottom".
    EXPECT_EQ(icon.yPosition, "Bottom");
    EXPECT_EQ(icon.apiFramework, "omid");
    EXPECT_FALSE(icon.iconClicks);
    EXPECT_TRUE(icon.iconViewTracking.empty() && icon.staticResource.empty());

    // A NaN may appear in any part of the clock time, here in the seconds, and must still lead to
    // the default offset.
    const auto nanIcon = VastIcon::fromAttributes({{"pxratio", "nan"}, {"offset", "00:00:nan"}});
    EXPECT_EQ(nanIcon.pxratio, 1.0);
    EXPECT_EQ(nanIcon.offset, 0.0);
    // Comparing the record with itself looks trivial, but a stored NaN would make a memberwise
    // comparison false. Equality of icons thus depends on keeping non-finite numbers out.
    EXPECT_TRUE(nanIcon == nanIcon);
}
