/*
 * Supplies the sample document and a URL helper shared by the equality and JSON tests. Records are
 * assembled from the inside out: each one is completed as a local value and then copied into its
 * parent, until the ad goes into the model as the last step. The tests reach records by their
 * position and compare the whole document with a golden file, so the order and the values here are
 * part of what they check.
 */
#pragma once

// A VAST 4 inline document built the way the parser builds one: each record from its element's
// attributes, then its text and children filled in.

#include <gtest/gtest.h>

#include <string_view>

#include "orbelan/Models/VAST/VastModel.h"

namespace orbelan::testsupport {

/// A URL that the test knows to be valid.
inline platform::URL url(std::string_view text) {
    // A bad text fails the running test but does not stop it; the caller then gets a default URL,
    // so building the sample can go on. Being inline lets several test sources include this header
    // without duplicate definitions.
    auto parsed = platform::URL::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(platform::URL());
}

/// Every record kind of an inline ad: a linear creative with clicks, tracking, media and an icon with
/// its clicks; a non-linear creative; companions; verification, pricing, categories, surveys, extensions.
inline VastModel sampleInlineModel() {
    VastModel model = VastModel::fromAttributes({{"version", "4.2"}, {"xmlns", "http://www.iab.com/VAST"}});
    // Element text may have blanks around it and brackets inside, so it goes through
    // urlFromElementText and not through url(). The result is dereferenced at once and therefore
    // must hold a URL.
    model.errors.push_back(
        *urlFromElementText(" https://ads.example.com/error?code=[ERRORCODE] ", ElementURLForm::encoded));

    VastAd ad = VastAd::fromAttributes({{"id", "ad-1"}, {"sequence", "01"}, {"conditionalAd", "false"}});
    // An ad built from no attributes has the type unknown, so the type is set by hand.
    ad.type = VAdType::inline_;
    ad.adSystem = VastAdSystem::fromAttributes({{"version", "4.1"}});
    ad.adSystem->system = "Orbelan Ad Server";
    VastImpression impression = VastImpression::fromAttributes({{"id", "imp-1"}});
    impression.url = url("https://track.example.com/imp?rid=req-1");
    // push_back stores a copy, which is why the URL is filled in first; changing the local record
    // afterwards would have no effect on the ad.
    ad.impressions.push_back(impression);

    VastVerification verification = VastVerification::fromAttributes({{"vendor", "https://verify.example.com"}});
    VastResource script = VastResource::fromAttributes({{"apiFramework", "omid"}});
    script.url = url("https://verify.example.com/omid.js");
    verification.javaScriptResource.push_back(script);
    // The designated initializer needs this struct to remain an aggregate with a field named data.
    verification.verificationParameters = VastAdVerificationParameters{.data = "{\"partner\":7}"};
    ad.adVerifications.push_back(verification);

    // The notViewable list is left empty, so the sample also covers an empty list next to two
    // filled ones.
    ad.viewableImpression = VastViewableImpression::fromAttributes({{"id", "vi-1"}});
    ad.viewableImpression->viewable.push_back(url("https://track.example.com/viewable"));
    ad.viewableImpression->viewUndetermined.push_back(url("https://track.example.com/undetermined"));
    ad.pricing = VastPricing::fromAttributes({{"model", "CPM"}, {"currency", "USD"}});
    // 2.5 has an exact binary form, so the number can pass through JSON text and still compare
    // equal.
    ad.pricing->pricing = 2.5;
    ad.errors.push_back(url("https://ads.example.com/ad-error"));

    VastCreative video = VastCreative::fromAttributes({{"id", "c1"}, {"AdID", "a1"}, {"sequence", "1"}});
    video.universalAdId = VastUniversalAdId::fromAttributes({{"idRegistry", "ad-id.org"}, {"idValue", "CNPA0484000H"}});
    video.universalAdId->uniqueCreativeId = "u-1";
    VastCreativeExtension creativeExtension = VastCreativeExtension::fromAttributes({{"type", "application/json"}});
    creativeExtension.content = "{}";
    video.creativeExtensions.push_back(creativeExtension);

    VastLinearCreative linear = VastLinearCreative::fromAttributes({{"skipOffset", "00:00:05"}});
    linear.duration = 30;
    linear.adParameters = VastAdParameters::fromAttributes({{"xmlEncoded", "false"}});
    linear.adParameters->content = "p=1";
    VastVideoClick through = VastVideoClick::fromAttributes(ClickType::clickThrough, {});
    through.url = url("https://advertiser.example.com/landing");
    VastVideoClick tracking = VastVideoClick::fromAttributes(ClickType::clickTracking, {{"id", "ct-1"}});
    tracking.url = url("https://track.example.com/click");
    // The list copies its elements, so both URLs have to be set before this line. The third click
    // has no URL, which covers the absent case, and the tests take the first one as their example
    // of a click.
    linear.videoClicks = {through, tracking, VastVideoClick::fromAttributes(ClickType::customClick, {})};
    VastTrackingEvent start = VastTrackingEvent::fromAttributes({{"event", "start"}});
    start.url = url("https://track.example.com/start");
    VastTrackingEvent progress = VastTrackingEvent::fromAttributes({{"event", "progress"}, {"offset", "00:00:10"}});
    progress.url = url("https://track.example.com/progress");
    // The event with the offset comes second, and the JSON tests pick it by that index.
    linear.trackingEvents = {start, progress};
    // No id is given, which leaves the media file with an empty id that the equality test compares
    // with an absent one. Width and height remain text in this record, unlike in the icon below,
    // where they are numbers. The capitals in TRUE exercise the reading of a switch.
    VastMediaFile media = VastMediaFile::fromAttributes({{"delivery", "progressive"},
                                                         {"type", "video/mp4"},
                                                         {"width", "640"},
                                                         {"height", "360"},
                                                         {"bitrate", "500"},
                                                         {"scalable", "TRUE"}});
    media.url = url("https://cdn.example.com/video.mp4");
    linear.files.mediaFiles.push_back(media);
    VastInteractiveCreativeFile simid =
        VastInteractiveCreativeFile::fromAttributes({{"type", "text/html"}, {"apiFramework", "SIMID"}});
    simid.url = url("https://cdn.example.com/simid.html");
    linear.files.interactiveCreativeFiles.push_back(simid);

    // The texts vary on purpose in form: a plus sign before a number, a time with a fraction, and
    // a pxratio of 2 that differs from the default of 1, so a value that was not read would show.
    VastIcon icon = VastIcon::fromAttributes({{"program", "AdChoices"},
                                              {"width", "20"},
                                              {"height", "+20"},
                                              {"xPosition", "right"},
                                              {"yPosition", "top"},
                                              {"duration", "00:00:15"},
                                              {"offset", "00:00:01.500"},
                                              {"pxratio", "2"}});
    icon.iconViewTracking.push_back(url("https://track.example.com/icon-view"));
    // The optional must hold an object before its members can be reached through the arrow; the
    // non-linear creative below needs the same step.
    icon.iconClicks = IconClicks{};
    icon.iconClicks->iconClickThrough = url("https://privacy.example.com");
    VastIconClickTracking iconTracking = VastIconClickTracking::fromAttributes({{"id", "ict-1"}});
    iconTracking.url = url("https://track.example.com/icon-click");
    icon.iconClicks->iconClickTracking.push_back(iconTracking);
    // fromAttributes can come back empty for this record, so the dereference relies on
    // creativeType being given. The overlay banner below stores the result as it is and then
    // writes through it.
    VastStaticResource iconImage = *VastStaticResource::fromAttributes({{"creativeType", "image/png"}});
    iconImage.url = url("https://cdn.example.com/adchoices.png");
    icon.staticResource.push_back(iconImage);
    linear.icons.push_back(icon);
    // The linear creative is copied here with its clicks, events, files and icons, so all of them
    // have to be in place by now.
    video.linear = linear;
    ad.creatives.push_back(video);

    VastCreative overlay = VastCreative::fromAttributes({{"id", "c2"}});
    overlay.nonLinearAds = VastNonLinearAdsCreative{};
    // This event has no URL, in contrast to the other tracking events of the sample.
    overlay.nonLinearAds->trackingEvents.push_back(VastTrackingEvent::fromAttributes({{"event", "creativeView"}}));
    VastNonLinear banner = VastNonLinear::fromAttributes({{"width", "300"}, {"height", "50"}, {"id", "overlay-1"}});
    banner.staticResource = VastStaticResource::fromAttributes({{"creativeType", "image/jpeg"}});
    banner.staticResource->url = url("https://cdn.example.com/overlay.jpg");
    banner.nonLinearClickTracking = url("https://track.example.com/overlay-click");
    overlay.nonLinearAds->nonLinear.push_back(banner);
    ad.creatives.push_back(overlay);

    VastCreative companions = VastCreative::fromAttributes({{"id", "c3"}});
    companions.companionAds = VastCompanionAds::fromAttributes({{"required", "any"}});
    // The width and height of a companion are numbers in the model, while those of the non-linear
    // banner above stay text.
    VastCompanionCreative companion = VastCompanionCreative::fromAttributes(
        {{"width", "300"}, {"height", "250"}, {"id", "comp-1"}, {"adSlotID", "slot-1"}, {"pxratio", "1.5"}});
    VastStaticResource companionImage = *VastStaticResource::fromAttributes({{"creativeType", "image/png"}});
    companionImage.url = url("https://cdn.example.com/companion.png");
    companion.staticResource.push_back(companionImage);
    companion.iFrameResource.push_back(url("https://cdn.example.com/companion-frame.html"));
    companion.altText = "Visit us";
    companion.companionClickThrough = url("https://advertiser.example.com/companion");
    companion.companionClickTracking.push_back(url("https://track.example.com/companion-click"));
    VastTrackingEvent companionView = VastTrackingEvent::fromAttributes({{"event", "creativeView"}});
    companionView.url = url("https://track.example.com/companion-view");
    companion.trackingEvents.push_back(companionView);
    companions.companionAds->companions.push_back(companion);
    ad.creatives.push_back(companions);

    // Comparing extensions ignores their parameters, so equality of two models says nothing about
    // this one; its content is checked through the golden JSON.
    VastExtension extension = VastExtension::fromAttributes({{"type", "waterfall"}});
    VastCreativeParameter parameter =
        VastCreativeParameter::fromAttributes({{"creativeId", "c1"}, {"name", "color"}, {"type", "text"}});
    parameter.content = "blue";
    extension.creativeParameters.push_back(parameter);
    ad.extensions.push_back(extension);
    ad.adTitle = "Summer Sale";
    VastAdCategory category = *VastAdCategory::fromAttributes({{"authority", "https://iabtechlab.com"}});
    category.category = "IAB1-1";
    ad.adCategories.push_back(category);
    ad.description = "A sample ad";
    ad.advertiser = "Example Advertiser";
    VastSurvey survey = VastSurvey::fromAttributes({{"type", "text/html"}});
    // The blank inside the query would be refused in a URL read from JSON, so this text takes the
    // element path. The result is assigned without a dereference, and a failed conversion would
    // leave the survey without a URL.
    survey.survey = urlFromElementText("https://survey.example.com/q?a=1 b", ElementURLForm::encoded);
    ad.surveys.push_back(survey);

    // The ad is copied into the model as it stands now, so additions to it belong above this line.
    model.ads.push_back(ad);
    return model;
}

}  // namespace orbelan::testsupport
