// Builds VAST and VMAP models the way the parsers do, from random attribute dictionaries and element
// texts, then round-trips them through JSON. Encoding may only fail for a number JSON cannot hold (a NaN
// or infinite offset, ratio or duration); whatever encodes must decode again, equal to the original.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "orbelan/Models/VAST/VMAPModel.h"
#include "orbelan/Models/VAST/VastModel.h"
#include "orbelan/Utils/Helpers.h"
#include "platform/json/Coding.h"

namespace {

using namespace orbelan;
namespace json = orbelan::platform::json;

// Every attribute name the model knows, some near misses, and an unknown one.
constexpr std::array<std::string_view, 52> kNames = {
    "version",
    "id",
    "ID",
    "sequence",
    "SEQUENCE",
    "conditionalAd",
    "followAdditionalWrappers",
    "allowMultipleAds",
    "fallbackOnNoAd",
    "model",
    "Model",
    "currency",
    "vendor",
    "apiFramework",
    "APIFRAMEWORK",
    "adId",
    "idRegistry",
    "idValue",
    "type",
    "skipoffset",
    "skipOffset",
    "delivery",
    "width",
    "Width",
    "height",
    "codec",
    "bitrate",
    "minBitrate",
    "maxBitrate",
    "scalable",
    "maintainAspectRatio",
    "event",
    "offset",
    "program",
    "xPosition",
    "yPosition",
    "duration",
    "pxratio",
    "creativeType",
    "xmlEncoded",
    "authority",
    "required",
    "assetWidth",
    "expandedHeight",
    "adSlotId",
    "adSlotID",
    "creativeId",
    "name",
    "breakId",
    "breakType",
    "timeOffset",
    "followRedirects",
};

// Texts that hit the conversions' edges; other texts come from the input.
constexpr std::array<std::string_view, 30> kTexts = {
    "",          "0",
    "1",         "-1",
    "+300",      "9223372036854775808",
    "true",      "TRUE",
    "yes",       "no",
    "nan",       "inf",
    "-Infinity", "0x1p3",
    "1e308",     "1e999",
    "2.5",       " 5",
    "00:00:05",  "00:00:ab",
    "1:2:3:4",   "25%",
    "cpm",       "CPM",
    "any",       "breakStart",
    "linear",    "https://a.example.com/x?y=[ERRORCODE]",
    "/relative", "ClickThrough",
};

// Valid UTF-8 only: the XML reader never hands over anything else.
std::string randomText(FuzzedDataProvider& input) {
    // A true draw takes a fixed edge text and a false one falls through to building a text from
    // pieces. Once the input runs out the provider answers false and the lower bound of each
    // range, so the result is then an empty string.
    if (input.ConsumeBool())
        return std::string(kTexts[input.ConsumeIntegralInRange<std::size_t>(0, kTexts.size() - 1)]);
    // The last two entries are whole UTF-8 sequences of two and three bytes. Drawing complete
    // pieces, never single bytes of them, is what keeps the text valid; a new entry must be a
    // complete sequence too.
    static constexpr std::array<std::string_view, 12> kPieces = {"a", "Z", "9", " ",  ":",        ".",
                                                                 "%", "/", "?", "\n", "\xC3\xA9", "\xE2\x82\xAC"};
    std::string text;
    // The length counts pieces, not bytes: 12 draws of the three-byte piece give 36 bytes, and 0
    // gives an empty text.
    const auto length = input.ConsumeIntegralInRange<std::size_t>(0, 12);
    for (std::size_t i = 0; i < length; ++i) {
        text += kPieces[input.ConsumeIntegralInRange<std::size_t>(0, kPieces.size() - 1)];
    }
    return text;
}

// Draws up to six name and text pairs, the raw material for the fromAttributes calls below. The
// result may hold fewer entries than were drawn, because a repeated name is assigned again.
AttributeDictionary attributes(FuzzedDataProvider& input) {
    AttributeDictionary attrDict;
    const auto count = input.ConsumeIntegralInRange<std::size_t>(0, 6);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name(kNames[input.ConsumeIntegralInRange<std::size_t>(0, kNames.size() - 1)]);
        // A name drawn twice keeps the later text: "id" set to "1" and then to "yes" ends as
        // "yes".
        attrDict[name] = randomText(input);
    }
    return attrDict;
}

// Passes a random text through the kit's own conversion in one of its two forms. The result is
// empty when the text gives no URL, so callers storing it in an optional field also cover an
// element whose address was unusable.
std::optional<platform::URL> elementURL(FuzzedDataProvider& input) {
    return urlFromElementText(randomText(input), input.ConsumeBool() ? ElementURLForm::encoded : ElementURLForm::plain);
}

// Makes up to two attempts and keeps the ones that gave a URL, so two draws may leave two, one or
// no entries.
std::vector<platform::URL> elementURLs(FuzzedDataProvider& input) {
    std::vector<platform::URL> urls;
    for (auto n = input.ConsumeIntegralInRange<int>(0, 2); n > 0; --n) {
        if (auto url = elementURL(input)) urls.push_back(*url);
    }
    return urls;
}

// Returns nothing for a false element, or rather when the draw is true; otherwise the text goes
// through the kit's trimming first, so the model holds what that conversion gives and not the raw
// characters.
std::optional<std::string> elementText(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) return std::nullopt;
    return trimmedElementText(randomText(input));
}

// Builds a list of 0 to most values by calling make once for each. The element type comes from
// decltype(make()), which is not evaluated and so uses up no input. The count is drawn before the
// first value, and exhausted input gives an empty list.
template <class Make>
auto some(FuzzedDataProvider& input, int most, Make make) {
    std::vector<decltype(make())> values;
    for (auto n = input.ConsumeIntegralInRange<int>(0, most); n > 0; --n) values.push_back(make());
    return values;
}

VastTrackingEvent trackingEvent(FuzzedDataProvider& input) {
    // The attributes build the event first; the URL and the tracked flag are then set on top, as
    // they do not come from the attribute dictionary here.
    VastTrackingEvent event = VastTrackingEvent::fromAttributes(attributes(input));
    event.url = elementURL(input);
    event.tracked = input.ConsumeBool();
    return event;
}

std::vector<VastStaticResource> staticResources(FuzzedDataProvider& input) {
    std::vector<VastStaticResource> resources;
    for (auto n = input.ConsumeIntegralInRange<int>(0, 2); n > 0; --n) {
        // The factory may return nothing for a set of attributes. Such a resource is left out and
        // no URL is drawn for it, so the list can be shorter than the count.
        if (auto resource = VastStaticResource::fromAttributes(attributes(input))) {
            resource->url = elementURL(input);
            resources.push_back(*resource);
        }
    }
    return resources;
}

VastIcon icon(FuzzedDataProvider& input) {
    VastIcon icon = VastIcon::fromAttributes(attributes(input));
    icon.iconViewTracking = elementURLs(input);
    if (input.ConsumeBool()) {
        // The optional must hold a value before the next lines write through it with the arrow
        // operator. Leaving both members unfilled is possible too, which gives an icon with
        // present but empty clicks.
        icon.iconClicks = IconClicks{};
        icon.iconClicks->iconClickThrough = elementURL(input);
        icon.iconClicks->iconClickTracking = some(input, 2, [&] {
            VastIconClickTracking tracking = VastIconClickTracking::fromAttributes(attributes(input));
            tracking.url = elementURL(input);
            return tracking;
        });
    }
    icon.staticResource = staticResources(input);
    return icon;
}

// The local variable hides the function of the same name inside this body, as in the other
// builders named after what they return; the helpers it calls have other names and stay reachable.
VastLinearCreative linear(FuzzedDataProvider& input) {
    VastLinearCreative linear = VastLinearCreative::fromAttributes(attributes(input));
    // When the draw is false, the duration stays as fromAttributes left it.
    if (input.ConsumeBool()) linear.duration = toSeconds(randomText(input));
    if (input.ConsumeBool()) {
        linear.adParameters = VastAdParameters::fromAttributes(attributes(input));
        linear.adParameters->content = elementText(input);
    }
    linear.videoClicks = some(input, 3, [&] {
        // The cast checks nothing, so the range 0 to 2 has to stay within the enumerators of
        // ClickType if that type changes.
        const auto type = static_cast<ClickType>(input.ConsumeIntegralInRange<int>(0, 2));
        VastVideoClick click = VastVideoClick::fromAttributes(type, attributes(input));
        click.url = elementURL(input);
        return click;
    });
    linear.trackingEvents = some(input, 3, [&] { return trackingEvent(input); });
    linear.files.mediaFiles = some(input, 2, [&] {
        VastMediaFile file = VastMediaFile::fromAttributes(attributes(input));
        file.url = elementURL(input);
        return file;
    });
    linear.files.interactiveCreativeFiles = some(input, 1, [&] {
        VastInteractiveCreativeFile file = VastInteractiveCreativeFile::fromAttributes(attributes(input));
        file.url = elementURL(input);
        return file;
    });
    linear.icons = some(input, 2, [&] { return icon(input); });
    return linear;
}

// Fills the three kinds of resource independently, so a companion may carry several of them at
// once or none.
VastCompanionCreative companion(FuzzedDataProvider& input) {
    VastCompanionCreative companion = VastCompanionCreative::fromAttributes(attributes(input));
    companion.staticResource = staticResources(input);
    companion.iFrameResource = elementURLs(input);
    companion.htmlResource = elementURLs(input);
    companion.altText = elementText(input);
    companion.companionClickThrough = elementURL(input);
    companion.companionClickTracking = elementURLs(input);
    companion.trackingEvents = some(input, 2, [&] { return trackingEvent(input); });
    if (input.ConsumeBool()) companion.adParameters = VastAdParameters::fromAttributes(attributes(input));
    return companion;
}

VastCreative creative(FuzzedDataProvider& input) {
    VastCreative creative = VastCreative::fromAttributes(attributes(input));
    creative.universalAdId = VastUniversalAdId::fromAttributes(attributes(input));
    // The identifier's text is drawn only when the attributes produced an identifier; writing
    // through an empty optional would be undefined.
    if (creative.universalAdId) creative.universalAdId->uniqueCreativeId = elementText(input);
    creative.creativeExtensions = some(input, 2, [&] {
        VastCreativeExtension extension = VastCreativeExtension::fromAttributes(attributes(input));
        extension.content = elementText(input);
        return extension;
    });
    // The linear, non-linear and companion parts are drawn separately, so a creative can hold all
    // three, some or none.
    if (input.ConsumeBool()) creative.linear = linear(input);
    if (input.ConsumeBool()) {
        creative.nonLinearAds = VastNonLinearAdsCreative{};
        creative.nonLinearAds->trackingEvents = some(input, 2, [&] { return trackingEvent(input); });
        creative.nonLinearAds->nonLinear = some(input, 2, [&] {
            VastNonLinear nonLinear = VastNonLinear::fromAttributes(attributes(input));
            auto resources = staticResources(input);
            // The field takes a single resource, so a second one drawn is dropped, and an empty
            // list leaves the field as it was.
            if (!resources.empty()) nonLinear.staticResource = resources.front();
            nonLinear.nonLinearClickTracking = elementURL(input);
            return nonLinear;
        });
    }
    if (input.ConsumeBool()) {
        creative.companionAds = VastCompanionAds::fromAttributes(attributes(input));
        creative.companionAds->companions = some(input, 2, [&] { return companion(input); });
    }
    return creative;
}

VastAd ad(FuzzedDataProvider& input) {
    VastAd ad = VastAd::fromAttributes(attributes(input));
    // Replaces whatever type the attributes gave. It is drawn apart from the wrapper below, so
    // type and wrapper occur in every pairing.
    ad.type = static_cast<VAdType>(input.ConsumeIntegralInRange<int>(0, 2));
    if (input.ConsumeBool()) {
        ad.adSystem = VastAdSystem::fromAttributes(attributes(input));
        ad.adSystem->system = elementText(input);
    }
    ad.impressions = some(input, 2, [&] {
        VastImpression impression = VastImpression::fromAttributes(attributes(input));
        impression.url = elementURL(input);
        return impression;
    });
    ad.adVerifications = some(input, 1, [&] {
        VastVerification verification = VastVerification::fromAttributes(attributes(input));
        // Only the attributes are filled here, while the ad's own viewable impression further down
        // also gets its URL and URL lists.
        verification.viewableImpression = VastViewableImpression::fromAttributes(attributes(input));
        verification.javaScriptResource = some(input, 2, [&] {
            VastResource resource = VastResource::fromAttributes(attributes(input));
            resource.url = elementURL(input);
            return resource;
        });
        // The parameters can be present while their text is absent, a different state from having
        // no parameters.
        if (input.ConsumeBool()) verification.verificationParameters = VastAdVerificationParameters{elementText(input)};
        return verification;
    });
    ad.viewableImpression = VastViewableImpression::fromAttributes(attributes(input));
    if (ad.viewableImpression) {
        ad.viewableImpression->url = elementURL(input);
        ad.viewableImpression->viewable = elementURLs(input);
        ad.viewableImpression->notViewable = elementURLs(input);
    }
    ad.pricing = VastPricing::fromAttributes(attributes(input));
    // Texts such as "nan" and "1e999" can reach the conversion here, which exercises prices at the
    // edge of what a number can hold.
    if (ad.pricing) ad.pricing->pricing = toDouble(randomText(input));
    ad.errors = elementURLs(input);
    ad.creatives = some(input, 2, [&] { return creative(input); });
    ad.extensions = some(input, 1, [&] {
        VastExtension extension = VastExtension::fromAttributes(attributes(input));
        extension.creativeParameters = some(input, 2, [&] {
            VastCreativeParameter parameter = VastCreativeParameter::fromAttributes(attributes(input));
            parameter.content = elementText(input);
            return parameter;
        });
        return extension;
    });
    ad.adTitle = elementText(input);
    // Adds at most one category, and none when the attributes are turned down.
    if (auto category = VastAdCategory::fromAttributes(attributes(input))) {
        category->category = elementText(input);
        ad.adCategories.push_back(*category);
    }
    ad.description = elementText(input);
    ad.surveys = some(input, 1, [&] {
        VastSurvey survey = VastSurvey::fromAttributes(attributes(input));
        survey.survey = elementURL(input);
        return survey;
    });
    if (input.ConsumeBool()) {
        ad.wrapper = VastWrapper::fromAttributes(attributes(input));
        ad.wrapper->adTagUri = elementURL(input);
    }
    return ad;
}

// Builds a whole VAST model of up to two ads; it serves both as a top-level value and as the data
// nested in a VMAP ad source.
VastModel document(FuzzedDataProvider& input) {
    VastModel model = VastModel::fromAttributes(attributes(input));
    model.ads = some(input, 2, [&] { return ad(input); });
    model.errors = elementURLs(input);
    return model;
}

VMAPModel vmap(FuzzedDataProvider& input) {
    VMAPModel model = VMAPModel::fromAttributes(attributes(input));
    model.adBreaks = some(input, 2, [&] {
        VMAPAdBreak adBreak = VMAPAdBreak::fromAttributes(attributes(input));
        if (input.ConsumeBool()) {
            adBreak.adSource = VMAPAdSource::fromAttributes(attributes(input));
            // The nested draw lets an ad source exist without VAST data, so the three states are
            // no source, an empty source and a source with a document.
            if (input.ConsumeBool()) adBreak.adSource->vastAdData = document(input);
        }
        adBreak.trackingEvents = some(input, 2, [&] {
            VMAPTrackingEvent event = VMAPTrackingEvent::fromAttributes(attributes(input));
            event.url = elementURL(input);
            return event;
        });
        return adBreak;
    });
    return model;
}

// Aborting makes the fuzzer keep the input as a crash. As the function never returns, callers may
// use a result straight after its check.
[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "VAST model round trip failed: %s\n%s\n", what, detail.c_str());
    std::abort();
}

// Encodes, decodes and encodes again; returns the decoded value when the first encoding worked.
template <class T>
std::optional<T> roundTrip(const T& value) {
    const auto text = json::encodeText(value);
    if (!text) {
        // An invalid value is the one kind of encoding error accepted; any other kind ends the
        // run. The empty return tells the caller there is nothing to compare.
        if (text.error().kind != json::CodingError::Kind::invalidValue) fail("encoding", text.error().description());
        return std::nullopt;
    }
    auto back = json::decodeText<T>(*text);
    if (!back) fail("decoding", back.error().description() + "\n" + *text);
    const auto again = json::encodeText(*back);
    // Compares the two encodings as text, so a field lost or altered in decoding shows up when it
    // changes what is written, even for a caller that makes no equality check of its own.
    if (!again || *again != *text) fail("encoding the decoded value", *text);
    // Dereferencing gives an lvalue, so the move is needed to avoid copying the whole model into
    // the result.
    return std::move(*back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The first draw picks the kind of model and the remaining input shapes it. Empty input draws
    // false and gives a VMAP model built from no attributes, with no ad breaks.
    if (input.ConsumeBool()) {
        const VastModel model = document(input);
        // The comparison runs only when encoding worked. It adds to the text check in roundTrip by
        // catching a difference that the JSON itself does not show.
        if (const auto back = roundTrip(model); back && !(*back == model)) fail("equality after decoding", "");
    } else {
        // The returned model is not used, so VMAP values are held to the checks inside roundTrip
        // alone.
        roundTrip(vmap(input));
    }
    return 0;
}
