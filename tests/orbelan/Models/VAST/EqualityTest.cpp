/*
 * Checks operator== of the VAST records by copying parts of one sample document, changing one
 * thing in a copy and comparing the two. The variants are prepared first, then a table pairs the
 * result of each comparison with the expected bool, and a single loop at the end reports
 * mismatches by label. Equality is not plain memberwise comparison throughout: extensions leave
 * out their creative parameters, and ad titles compare by canonical equivalence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "VastSamples.h"
#include "orbelan/Models/VAST/VastModel.h"

using namespace orbelan;
using orbelan::testsupport::sampleInlineModel;
using orbelan::testsupport::url;

TEST(VastModelEquality, FieldByFieldWithTheRulesOfEachRecord) {
    const VastModel model = sampleInlineModel();
    const VastAd& ad = model.ads.front();

    // Both ads hold imp-1 and imp-2 but in opposite order, so nothing except the order of the list
    // can make them unequal.
    VastAd reordered = ad;
    reordered.impressions.push_back(VastImpression::fromAttributes({{"id", "imp-2"}}));
    VastAd swapped = reordered;
    std::swap(swapped.impressions[0], swapped.impressions[1]);

    // Two extensions of one type are equal although only one carries a parameter. The ad copied
    // below loses its parameters as well, which shows that the rule still holds when extensions
    // are compared as part of an ad.
    VastExtension withParameters = VastExtension::fromAttributes({{"type", "waterfall"}});
    withParameters.creativeParameters.push_back(VastCreativeParameter::fromAttributes({{"name", "n"}}));
    const VastExtension sameType = VastExtension::fromAttributes({{"type", "waterfall"}});
    const VastExtension otherType = VastExtension::fromAttributes({{"type", "other"}});
    VastAd adWithoutParameters = ad;
    adWithoutParameters.extensions.front().creativeParameters.clear();

    // C3 A9 and 65 CC 81 are different UTF-8 bytes for the same character, so a bytewise
    // comparison of the titles would fail this case.
    VastAd composed = ad;
    composed.adTitle = "Caf\xC3\xA9";  // é as one code point
    VastAd decomposed = ad;
    decomposed.adTitle = "Cafe\xCC\x81";  // e and a combining acute

    // An absent optional and one holding an empty string are different values, and equality has to
    // keep them apart.
    VastCreativeParameter noContent = VastCreativeParameter::fromAttributes({{"name", "n"}});
    VastCreativeParameter emptyContent = noContent;
    emptyContent.content = "";

    VastCompanionCreative companion = ad.creatives[2].companionAds->companions.front();
    VastCompanionCreative companionWithParameters = companion;
    companionWithParameters.adParameters = VastAdParameters::fromAttributes({});

    VastCreative otherUniqueId = ad.creatives[0];
    otherUniqueId.universalAdId->uniqueCreativeId = "u-2";

    // The sample media file is built without an id attribute and carries an empty id, not an
    // absent one; reset() makes the absent counterpart.
    VastMediaFile noId = ad.creatives[0].linear->files.mediaFiles.front();
    noId.id.reset();

    // NaN is unequal to itself, so an event that holds it does not even equal the same object. A
    // search by equality would not find such an event.
    VastTrackingEvent nanOffset;
    nanOffset.offset = std::nan("");
    VastTrackingEvent tracked = VastTrackingEvent::fromAttributes({{"event", "progress"}});
    tracked.tracked = true;

    IconClicks withClickThrough;
    withClickThrough.iconClickThrough = url("https://privacy.example.com");

    const VastImpression plain = VastImpression::fromAttributes({{"id", "i"}});
    VastImpression withURL = plain;
    withURL.url = url("https://track.example.com/imp");

    struct Case {
        const char* label;
        bool equal;
        bool expected;
    };
    const Case cases[] = {
        {"a copy of the whole document", sampleInlineModel() == model, true},
        {"ads whose impressions differ in order", swapped == reordered, false},
        {"extensions of one type, with and without parameters", withParameters == sameType, true},
        {"extensions of different types", sameType == otherType, false},
        {"ads whose extensions differ only in parameters", adWithoutParameters == ad, true},
        {"titles that are canonically equivalent", composed == decomposed, true},
        {"parameter content absent and empty", noContent == emptyContent, false},
        {"companions with and without ad parameters", companionWithParameters == companion, false},
        {"creatives that differ in the unique creative id", otherUniqueId == ad.creatives[0], false},
        {"media files with id absent and empty", noId == ad.creatives[0].linear->files.mediaFiles.front(), false},
        {"an event with a NaN offset and itself", nanOffset == nanOffset, false},
        {"events that differ in tracked", tracked == VastTrackingEvent::fromAttributes({{"event", "progress"}}), false},
        {"empty icon clicks", IconClicks{} == IconClicks{}, true},
        {"icon clicks with and without click-through", withClickThrough == IconClicks{}, false},
        {"impressions with one id and no URL", plain == VastImpression::fromAttributes({{"id", "i"}}), true},
        {"impressions with and without URL", plain == withURL, false},
        {"resources with framework absent and empty",
         VastResource::fromAttributes({}) == VastResource::fromAttributes({{"apiFramework", ""}}), false},
        {"clicks of different kinds",
         VastVideoClick::fromAttributes(ClickType::clickThrough, {}) ==
             VastVideoClick::fromAttributes(ClickType::customClick, {}),
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.equal, c.expected) << c.label;
}
