/*
 * Checks how VMAP records are built from the attributes of their elements, before any text or
 * child elements are added. Each table feeds attribute texts to fromAttributes and compares the
 * fields that come out. Switches ignore case, whereas break types and event names must match
 * exactly and otherwise become unknown.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "orbelan/Models/VAST/VMAPModel.h"

using namespace orbelan;

TEST(VMAPAttributes, SourceSwitchesAreOnOnlyForTheWordTrue) {
    struct Case {
        std::optional<std::string> text;  // absent: no such attribute
        bool allowMultipleAds;
        bool followRedirects;
    };
    // A missing attribute and an empty one differ for allowMultipleAds: missing keeps the default
    // true, while empty text turns it off like any other text that is not "true". For
    // followRedirects both give false. Case is ignored but blanks are not trimmed, so "TRUE" is on
    // and " true" is off.
    const Case cases[] = {
        {std::nullopt, true, false}, {"true", true, true},    {"TRUE", true, true},    {"True", true, true},
        {"False", false, false},     {"false", false, false}, {"0", false, false},     {"1", false, false},
        {"yes", false, false},       {"", false, false},      {" true", false, false},
    };
    for (const auto& c : cases) {
        AttributeDictionary attributes{{"id", "s"}};
        if (c.text) {
            attributes["allowMultipleAds"] = *c.text;
            attributes["followRedirects"] = *c.text;
        }
        const auto source = VMAPAdSource::fromAttributes(attributes);
        const auto label = c.text.value_or("(missing)");
        EXPECT_EQ(source.allowMultipleAds, c.allowMultipleAds) << label;
        EXPECT_EQ(source.followRedirects, c.followRedirects) << label;
        EXPECT_EQ(source.id, "s") << label;
        // These parts do not come from the attributes used here, so they have to stay empty.
        EXPECT_FALSE(source.vastAdData || source.adTagURI || source.customAdData || source.templateType) << label;
    }
}

TEST(VMAPAttributes, BreaksEventsAndDocumentTakeTheirTextsAsTheyStand) {
    struct BreakCase {
        AttributeDictionary attributes;
        VMAPAdBreakType type;
    };
    const BreakCase breaks[] = {
        {{{"breakType", "linear"}}, VMAPAdBreakType::linear},
        {{{"breakType", "nonlinear"}}, VMAPAdBreakType::nonlinear},
        {{{"breakType", "display"}}, VMAPAdBreakType::display},
        {{{"breakType", "Linear"}}, VMAPAdBreakType::unknown},
        {{{"breakType", "linear "}}, VMAPAdBreakType::unknown},
        {{{"breakType", ""}}, VMAPAdBreakType::unknown},
        {{}, VMAPAdBreakType::unknown},
    };
    // The label takes the text from the only entry of the dictionary, and the empty dictionary is
    // handled first because begin() could not be dereferenced there.
    for (const auto& c : breaks) {
        EXPECT_EQ(VMAPAdBreak::fromAttributes(c.attributes).breakType, c.type)
            << (c.attributes.empty() ? "(missing)" : c.attributes.begin()->second);
    }

    // Without attributes, timeOffset is an empty string and the other two texts are absent. A
    // breakId that is present but empty stays present, the leading blank of timeOffset is kept,
    // and an attribute with an unfamiliar name does no harm.
    const auto bare = VMAPAdBreak::fromAttributes({});
    EXPECT_EQ(bare.timeOffset, "");
    EXPECT_FALSE(bare.breakId);
    EXPECT_FALSE(bare.repeatAfter);
    EXPECT_FALSE(bare.adSource);
    EXPECT_TRUE(bare.trackingEvents.empty());
    const auto full = VMAPAdBreak::fromAttributes(
        {{"breakId", ""}, {"timeOffset", " 00:00:15.000"}, {"repeatAfter", "00:05:00"}, {"other", "x"}});
    EXPECT_EQ(full.breakId, "");
    EXPECT_EQ(full.timeOffset, " 00:00:15.000");
    EXPECT_EQ(full.repeatAfter, "00:05:00");

    struct EventCase {
        const char* text;
        VMAPTrackingEventType event;
    };
    // The name "start" is used for a VAST tracking event in the sample document, but it is not a
    // VMAP event and so becomes unknown.
    const EventCase events[] = {
        {"breakStart", VMAPTrackingEventType::breakStart}, {"breakEnd", VMAPTrackingEventType::breakEnd},
        {"error", VMAPTrackingEventType::error},           {"BreakStart", VMAPTrackingEventType::unknown},
        {"start", VMAPTrackingEventType::unknown},
    };
    for (const auto& c : events) {
        const auto event = VMAPTrackingEvent::fromAttributes({{"event", c.text}});
        EXPECT_EQ(event.event, c.event) << c.text;
        EXPECT_FALSE(event.url) << c.text;
    }

    const auto vmap = VMAPModel::fromAttributes({{"version", "1.0"}, {"xmlns:vmap", "http://www.iab.net/vmap-1.0"}});
    EXPECT_EQ(vmap.version, "1.0");
    EXPECT_TRUE(vmap.adBreaks.empty());
}
