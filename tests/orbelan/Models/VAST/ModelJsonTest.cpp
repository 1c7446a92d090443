/*
 * Pins down the JSON form of the VAST and VMAP models in both directions. Sample records are
 * encoded and compared with a golden file or literal text, and decoding is tested by encoding a
 * valid record, changing one member of its object and decoding it again. The helpers turn either
 * result into a short string, so that success, an absent optional and each kind of failure can
 * stand in one table of expected texts. Tests that read a result's value or error assert its state
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "VastSamples.h"
#include "orbelan/Models/VAST/VMAPModel.h"
#include "orbelan/Models/VAST/VastModel.h"
#include "platform/json/Coding.h"
#include "support/ParsedJson.h"

using namespace orbelan;
namespace json = orbelan::platform::json;
using orbelan::platform::JsonValue;
using orbelan::testsupport::parse;
using orbelan::testsupport::sampleInlineModel;
using orbelan::testsupport::url;

namespace {

// The path starts at ORBELAN_SOURCE_DIR, so the result does not depend on the working directory. A
// file that cannot be opened is reported under its name and yields empty text, because ASSERT
// macros cannot be used in a function that returns a value.
std::string readFixture(const std::string& name) {
    std::ifstream file(std::string(ORBELAN_SOURCE_DIR) + "/tests/orbelan/Models/VAST/fixtures/" + name);
    EXPECT_TRUE(file.good()) << name;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

// The comparison works on parsed values, so whitespace in the fixture does not matter. Decoding
// starts from the golden file and not from the fresh encoding, which keeps the two directions
// independent: a mistake made the same way in the encoder and the decoder would not cancel out. A
// deliberate change to the sample or to a key needs the fixture changed with it.
TEST(VastModelJson, InlineModelEncodesToGoldenAndDecodesBackEqual) {
    const VastModel model = sampleInlineModel();
    const auto encoded = json::encode(model);
    ASSERT_TRUE(encoded.hasValue()) << encoded.error().description();
    const JsonValue golden = parse(readFixture("inline-model.json"));
    EXPECT_EQ(*encoded, golden) << platform::writeJson(*encoded, {.pretty = true});

    const auto decoded = json::decode<VastModel>(golden);
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().description();
    EXPECT_TRUE(*decoded == model);
}

namespace {

// The JSON of a value as text, or the coding error's description.
template <class T>
std::string encodedText(const T& value) {
    // The expected texts in the tables start with a brace, so an encoding error returned as text
    // can never match one and shows its description in the failure message.
    auto text = json::encodeText(value);
    return text ? *text : "error: " + text.error().description();
}

}  // namespace

// Absent optionals are left out of the JSON and not written as null, while lists are written even
// when empty. The texts are compared character by character, so they also fix the compact form and
// the alphabetical order of the keys. A new non-optional field in a record therefore changes its
// line here.
TEST(VastModelJson, RecordsBuiltFromNoAttributesWriteOnlyTheirRequiredKeys) {
    struct Case {
        const char* label;
        std::string actual;
        const char* expected;
    };
    // A key in these texts does not prove that the field is required. The media file writes an
    // empty id because fromAttributes fills it in, yet its id may be missing when decoded.
    // Defaults other than zero or empty show up too, such as pxratio 1 and allowMultipleAds true.
    // Where a fromAttributes result is dereferenced it must hold a value, so those records are
    // given one attribute.
    const Case cases[] = {
        {"ad", encodedText(VastAd::fromAttributes({})),
         R"({"adCategories":[],"adVerifications":[],"creatives":[],"errors":[],"extensions":[],"id":"",)"
         R"("impressions":[],"surveys":[],"type":"unknown"})"},
        {"document", encodedText(VastModel::fromAttributes({})), R"({"ads":[],"errors":[],"version":""})"},
        {"wrapper", encodedText(VastWrapper::fromAttributes({})), "{}"},
        {"ad system", encodedText(VastAdSystem::fromAttributes({})), "{}"},
        {"impression", encodedText(VastImpression::fromAttributes({})), "{}"},
        {"creative", encodedText(VastCreative::fromAttributes({})), R"({"creativeExtensions":[]})"},
        {"linear", encodedText(VastLinearCreative::fromAttributes({})),
         R"({"files":{"interactiveCreativeFiles":[],"mediaFiles":[]},"icons":[],"trackingEvents":[],"videoClicks":[]})"},
        {"media file", encodedText(VastMediaFile::fromAttributes({})),
         R"({"delivery":"","height":"","id":"","type":"","width":""})"},
        {"interactive file", encodedText(VastInteractiveCreativeFile::fromAttributes({})), "{}"},
        {"tracking event", encodedText(VastTrackingEvent::fromAttributes({})), R"({"tracked":false,"type":"unknown"})"},
        {"custom click", encodedText(VastVideoClick::fromAttributes(ClickType::customClick, {})),
         R"({"type":"CustomClick"})"},
        {"icon", encodedText(VastIcon::fromAttributes({})),
         R"({"apiFramework":"","duration":0,"height":0,"iconViewTracking":[],"offset":0,"program":"","pxratio":1,)"
         R"("staticResource":[],"width":0,"xPosition":"","yPosition":""})"},
        {"icon clicks", encodedText(IconClicks{}), R"({"iconClickTracking":[]})"},
        {"non-linear", encodedText(VastNonLinear::fromAttributes({})), R"({"height":"","id":"","width":""})"},
        {"non-linear ads", encodedText(VastNonLinearAdsCreative{}), R"({"nonLinear":[],"trackingEvents":[]})"},
        {"companion ads", encodedText(VastCompanionAds::fromAttributes({})), R"({"companions":[],"required":"none"})"},
        {"companion", encodedText(VastCompanionCreative::fromAttributes({})),
         R"({"companionClickTracking":[],"height":0,"htmlResource":[],"iFrameResource":[],"staticResource":[],)"
         R"("trackingEvents":[],"width":0})"},
        {"verification", encodedText(VastVerification::fromAttributes({})),
         R"({"flashResources":[],"javaScriptResource":[]})"},
        {"viewable impression", encodedText(*VastViewableImpression::fromAttributes({{"id", "v"}})),
         R"({"id":"v","notViewable":[],"viewUndetermined":[],"viewable":[]})"},
        {"verification parameters", encodedText(VastAdVerificationParameters{}), "{}"},
        {"category", encodedText(*VastAdCategory::fromAttributes({{"authority", "https://iab.com"}})),
         R"({"authority":"https://iab.com"})"},
        {"survey", encodedText(VastSurvey::fromAttributes({})), "{}"},
        {"extension", encodedText(VastExtension::fromAttributes({})), R"({"creativeParameters":[],"type":""})"},
        {"creative parameter", encodedText(VastCreativeParameter::fromAttributes({})),
         R"({"creativeId":"","name":"","type":""})"},
        {"ad parameters", encodedText(VastAdParameters::fromAttributes({})), "{}"},
        {"vmap", encodedText(VMAPModel::fromAttributes({})), R"({"adBreaks":[],"version":""})"},
        {"ad break", encodedText(VMAPAdBreak::fromAttributes({})),
         R"({"breakType":"unknown","timeOffset":"","trackingEvents":[]})"},
        {"ad source", encodedText(VMAPAdSource::fromAttributes({})),
         R"({"allowMultipleAds":true,"followRedirects":false,"id":""})"},
        {"vmap tracking", encodedText(VMAPTrackingEvent::fromAttributes({})), R"({"event":"unknown"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.label;
}

namespace {

// Encodes value, replaces one member of its object (removes it when replacement is absent), decodes again.
template <class T>
platform::Expected<T, json::CodingError> decodeChanged(const T& value, std::string_view key,
                                                       std::optional<JsonValue> replacement = std::nullopt) {
    // Starting from a valid encoding leaves the changed member as the only possible cause of a
    // decoding failure. The value passed in is not touched, since the edit happens in the encoded
    // copy.
    auto encoded = json::encode(value);
    EXPECT_TRUE(encoded.hasValue());
    auto* object = encoded->ifObject();
    EXPECT_NE(object, nullptr);
    // No replacement and a null replacement are different requests: JsonValue() is a present
    // argument and writes null under the key, while leaving the argument out removes the key.
    // Assigning through the index also adds a key that was not there, as with the wrapper that the
    // sample ad does not have.
    if (replacement) {
        (*object)[std::string(key)] = *replacement;
    } else {
        // For the test to mean anything, the sample has to contain the key; otherwise nothing is
        // removed and the record decodes as before.
        object->erase(std::string(key));
    }
    return json::decode<T>(std::move(*encoded));
}

std::string kindName(json::CodingError::Kind kind) {
    // There is no default branch, so a compiler that checks switches over enums can point out a
    // newly added kind. The return after the switch serves values that match no enumerator.
    switch (kind) {
        case json::CodingError::Kind::keyNotFound: return "keyNotFound";
        case json::CodingError::Kind::valueNotFound: return "valueNotFound";
        case json::CodingError::Kind::typeMismatch: return "typeMismatch";
        case json::CodingError::Kind::dataCorrupted: return "dataCorrupted";
        case json::CodingError::Kind::invalidValue: return "invalidValue";
    }
    return "?";
}

// "decodes" (with "absent" when the checked optional came back empty), or the failure's kind.
template <class T, class Check>
std::string outcome(const platform::Expected<T, json::CodingError>& decoded, Check absent) {
    // The failure test has to come first, because the check reads the decoded value and a failed
    // result has none.
    if (!decoded) return kindName(decoded.error().kind);
    return absent(*decoded) ? "decodes, absent" : "decodes";
}

template <class T>
std::string outcome(const platform::Expected<T, json::CodingError>& decoded) {
    // Without a field to look at, the check answers false, so a successful decoding gives plain
    // "decodes" and never claims that something was absent.
    return outcome(decoded, [](const T&) { return false; });
}

// Builds the smallest VMAP document that still has a break, a source with embedded VAST data and a
// tracking event. The attribute allowMultipleAds is left out on purpose of the defaults: it
// encodes as true, while followRedirects is true only because the attribute says so.
VMAPModel sampleVMAP() {
    VMAPModel vmap = VMAPModel::fromAttributes({{"version", "1.0"}});
    VMAPAdBreak adBreak = VMAPAdBreak::fromAttributes(
        {{"breakId", "pre"}, {"breakType", "linear"}, {"timeOffset", "start"}, {"repeatAfter", "00:10:00"}});
    adBreak.adSource = VMAPAdSource::fromAttributes({{"id", "src-1"}, {"followRedirects", "true"}});
    adBreak.adSource->vastAdData = VastModel::fromAttributes({{"version", "4.0"}});
    adBreak.adSource->templateType = VMAPAdSourceTemplate::vast4;
    VMAPTrackingEvent start = VMAPTrackingEvent::fromAttributes({{"event", "breakStart"}});
    // The URL is set before push_back, which stores a copy; a later change to the local event
    // would not reach the break. The same holds for the break and the document below.
    start.url = url("https://track.example.com/break-start");
    adBreak.trackingEvents.push_back(start);
    vmap.adBreaks.push_back(adBreak);
    return vmap;
}

}  // namespace

// Removing a required key gives keyNotFound, and a null in its place gives valueNotFound. For an
// optional field both count as absent and decoding succeeds. The lists are required even when
// empty, so a writer of this JSON may not drop an empty list.
TEST(VastModelJson, DecodingRequiresEveryNonOptionalKeyAndAcceptsMissingOptionals) {
    const VastModel model = sampleInlineModel();
    // These references point into model, which has to outlive them. The indexes rely on the order
    // of the sample's creatives: linear first, non-linear second, companions third.
    const VastAd& ad = model.ads.front();
    const VastCreative& video = ad.creatives[0];
    const VastLinearCreative& linear = *video.linear;
    const VastIcon& icon = linear.icons.front();
    const VastNonLinearAdsCreative& overlay = *ad.creatives[1].nonLinearAds;
    const VastCompanionAds& companions = *ad.creatives[2].companionAds;
    const VMAPModel vmap = sampleVMAP();
    const VMAPAdBreak& adBreak = vmap.adBreaks.front();
    const std::string missing = "keyNotFound";
    struct Case {
        const char* label;
        std::string actual;
        std::string expected;
    };
    // The same name can follow different rules in different records: a non-linear without id is
    // refused, whereas a media file without id decodes with the field absent. The rows with a
    // check expect "decodes, absent", so they fail if decoding succeeds but fills the optional
    // with some value.
    const Case cases[] = {
        {"document without ads", outcome(decodeChanged(model, "ads")), missing},
        {"ad without surveys", outcome(decodeChanged(ad, "surveys")), missing},
        {"ad without type", outcome(decodeChanged(ad, "type")), missing},
        {"ad with a null id", outcome(decodeChanged(ad, "id", JsonValue())), "valueNotFound"},
        {"ad without title", outcome(decodeChanged(ad, "adTitle"), [](const VastAd& a) { return !a.adTitle; }),
         "decodes, absent"},
        {"ad with a null wrapper",
         outcome(decodeChanged(ad, "wrapper", JsonValue()), [](const VastAd& a) { return !a.wrapper; }),
         "decodes, absent"},
        {"creative without extensions", outcome(decodeChanged(video, "creativeExtensions")), missing},
        {"universal ad id without value", outcome(decodeChanged(*video.universalAdId, "idValue")), missing},
        {"linear without icons", outcome(decodeChanged(linear, "icons")), missing},
        {"linear without files", outcome(decodeChanged(linear, "files")), missing},
        {"media files without interactive files", outcome(decodeChanged(linear.files, "interactiveCreativeFiles")),
         missing},
        {"media file without height", outcome(decodeChanged(linear.files.mediaFiles[0], "height")), missing},
        {"media file without id",
         outcome(decodeChanged(linear.files.mediaFiles[0], "id"), [](const VastMediaFile& f) { return !f.id; }),
         "decodes, absent"},
        {"tracking event without tracked", outcome(decodeChanged(linear.trackingEvents[0], "tracked")), missing},
        {"click without type", outcome(decodeChanged(linear.videoClicks[0], "type")), missing},
        {"icon without static resources", outcome(decodeChanged(icon, "staticResource")), missing},
        {"icon without clicks",
         outcome(decodeChanged(icon, "iconClicks"), [](const VastIcon& i) { return !i.iconClicks; }),
         "decodes, absent"},
        {"icon clicks without tracking", outcome(decodeChanged(*icon.iconClicks, "iconClickTracking")), missing},
        {"static resource without type", outcome(decodeChanged(icon.staticResource[0], "creativeType")), missing},
        {"non-linear ads without list", outcome(decodeChanged(overlay, "nonLinear")), missing},
        {"non-linear without id", outcome(decodeChanged(overlay.nonLinear[0], "id")), missing},
        {"non-linear without resource",
         outcome(decodeChanged(overlay.nonLinear[0], "staticResource"),
                 [](const VastNonLinear& n) { return !n.staticResource; }),
         "decodes, absent"},
        {"companion ads without requirement", outcome(decodeChanged(companions, "required")), missing},
        {"companion without tracking events", outcome(decodeChanged(companions.companions[0], "trackingEvents")),
         missing},
        {"verification without flash resources", outcome(decodeChanged(ad.adVerifications[0], "flashResources")),
         missing},
        {"viewable impression without undetermined", outcome(decodeChanged(*ad.viewableImpression, "viewUndetermined")),
         missing},
        {"pricing without currency", outcome(decodeChanged(*ad.pricing, "currency")), missing},
        {"extension without parameters", outcome(decodeChanged(ad.extensions[0], "creativeParameters")), missing},
        {"creative parameter without name", outcome(decodeChanged(ad.extensions[0].creativeParameters[0], "name")),
         missing},
        {"vmap without breaks", outcome(decodeChanged(vmap, "adBreaks")), missing},
        {"ad break without time offset", outcome(decodeChanged(adBreak, "timeOffset")), missing},
        {"ad break without tracking events", outcome(decodeChanged(adBreak, "trackingEvents")), missing},
        {"ad source without id", outcome(decodeChanged(*adBreak.adSource, "id")), missing},
        {"ad source without VAST data",
         outcome(decodeChanged(*adBreak.adSource, "vastAdData"), [](const VMAPAdSource& s) { return !s.vastAdData; }),
         "decodes, absent"},
        {"vmap tracking without event", outcome(decodeChanged(adBreak.trackingEvents[0], "event")), missing},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.label;
}

// Decoding an enum accepts only its exact raw text and does not fall back to unknown, unlike the
// attribute path, which turns an unmatched break type into unknown. A text with the wrong case
// gives dataCorrupted, and a value of the wrong JSON type gives typeMismatch.
TEST(VastModelJson, RawTextsAndURLsMustMatchExactlyWhenDecoded) {
    const VastModel model = sampleInlineModel();
    const VastAd& ad = model.ads.front();
    const VastLinearCreative& linear = *ad.creatives[0].linear;
    // This has to be a copy: the document returned by sampleVMAP is a temporary that is gone at
    // the end of the statement, and a reference into it would dangle.
    const VMAPAdBreak adBreak = sampleVMAP().adBreaks.front();
    const std::string corrupted = "dataCorrupted";
    struct Case {
        const char* label;
        std::string actual;
        std::string expected;
    };
    // The raw texts are not always the enumerator names; customClick, for one, is written as
    // CustomClick. Pricing shows that attributes and JSON differ as well, since the sample is
    // built from the attribute text CPM, which is refused here. The offset row uses the second
    // tracking event because the first one has no offset.
    const Case cases[] = {
        {"ad type InLine", outcome(decodeChanged(ad, "type", JsonValue("InLine"))), corrupted},
        {"ad type inline", outcome(decodeChanged(ad, "type", JsonValue("inline"))), "decodes"},
        {"event type Skip", outcome(decodeChanged(linear.trackingEvents[0], "type", JsonValue("Skip"))), corrupted},
        {"event type skip", outcome(decodeChanged(linear.trackingEvents[0], "type", JsonValue("skip"))), "decodes"},
        {"click type clickThrough", outcome(decodeChanged(linear.videoClicks[0], "type", JsonValue("clickThrough"))),
         corrupted},
        {"pricing model CPM", outcome(decodeChanged(*ad.pricing, "model", JsonValue("CPM"))), corrupted},
        {"companion requirement ANY",
         outcome(decodeChanged(*ad.creatives[2].companionAds, "required", JsonValue("ANY"))), corrupted},
        {"break type Linear", outcome(decodeChanged(adBreak, "breakType", JsonValue("Linear"))), corrupted},
        {"impression URL with a blank",
         outcome(decodeChanged(ad.impressions[0], "url", JsonValue("https://a.example.com/x y"))), corrupted},
        {"impression URL as a number", outcome(decodeChanged(ad.impressions[0], "url", JsonValue(7))), "typeMismatch"},
        {"offset as text", outcome(decodeChanged(linear.trackingEvents[1], "offset", JsonValue("10"))), "typeMismatch"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.label;
}

// The first comparison parses both sides, so it checks content and not layout. The second encodes
// the decoded document again and compares the texts, which reveals anything lost on the way
// without needing operator== for the VMAP records.
TEST(VastModelJson, VMAPDocumentRoundTripsAndNonFiniteNumbersRefuseToEncode) {
    const VMAPModel vmap = sampleVMAP();
    const auto text = json::encodeText(vmap);
    ASSERT_TRUE(text.hasValue());
    EXPECT_EQ(parse(*text), parse(R"({"adBreaks":[{"adSource":{"allowMultipleAds":true,"followRedirects":true,)"
                                  R"("id":"src-1","templateType":"vast4","vastAdData":{"ads":[],"errors":[],)"
                                  R"("version":"4.0"}},"breakId":"pre","breakType":"linear","repeatAfter":"00:10:00",)"
                                  R"("timeOffset":"start","trackingEvents":[{"event":"breakStart",)"
                                  R"("url":"https://track.example.com/break-start"}]}],"version":"1.0"})"));
    const auto back = json::decodeText<VMAPModel>(*text);
    ASSERT_TRUE(back.hasValue()) << back.error().description();
    EXPECT_EQ(encodedText(*back), *text);

    // JSON has no form for NaN or infinity; such a value fails to encode instead of writing bad JSON.
    VastTrackingEvent nanEvent;
    nanEvent.offset = std::nan("");
    // The default event is otherwise encodable, so the NaN offset alone causes the failure. The
    // result must be known to have failed before its error is read.
    const auto nanOffset = json::encode(nanEvent);
    ASSERT_FALSE(nanOffset.hasValue());
    EXPECT_EQ(nanOffset.error().kind, json::CodingError::Kind::invalidValue);
}
