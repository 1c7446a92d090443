/*
 * Checks the values a Configuration starts with, and follows Settings documents as they are built
 * from a key and host, decoded from JSON text, searched for integrations, encoded again and
 * compared. A Settings value has four optional JSON fields, and much here turns on the difference
 * between an absent field and one that holds JSON null. No engine is made. The one piece of shared
 * state that is changed is the current environment, which its test puts back.
 */
#include <gtest/gtest.h>

#include <string>

#include "orbelan/Analytics/Configuration.h"
#include "orbelan/Environment.h"
#include "orbelan/Settings.h"
#include "support/ParsedJson.h"

namespace orbelan {
namespace {

using testsupport::parse;

TEST(Configuration, DefaultsForAnyWriteKeyTheEmptyOneIncluded) {
    for (const std::string key : {"abc", ""}) {
        const Configuration configuration(key);
        const auto& values = configuration.values;
        EXPECT_EQ(values.writeKey, key);
        EXPECT_EQ(values.flushInterval, 30.0);
        EXPECT_EQ(values.flushAt, 20);
        EXPECT_FALSE(values.errorHandler);
        // Absent rather than an empty document: with no default here and nothing stored, an engine
        // builds its own document from the write key.
        EXPECT_FALSE(values.defaultSettings.has_value());
        EXPECT_TRUE(values.autoAddOrbelanDestination);
        EXPECT_TRUE(values.trackApplicationLifecycleEvents);
    }
}

TEST(Settings, DefaultDocumentHoldsOnlyTheBuiltInDestinationWithKeyAndHost) {
    const Settings settings("W", "https://h.example/v1/b");
    EXPECT_EQ(parse(settings.encode()),
              parse(R"({"integrations":{"Orbelan":{"apiKey":"W","apiHost":"https://h.example/v1/b"}}})"));
    EXPECT_TRUE(settings.hasIntegrationSettings(Settings::builtInDestinationKey));
    EXPECT_FALSE(settings.hasIntegrationSettings("Other"));
    const auto entry = settings.integrationSettings(Settings::builtInDestinationKey);
    ASSERT_TRUE(entry.has_value());
    // The size together with the two look-ups below shows that the entry holds the key and the
    // host and nothing else.
    EXPECT_EQ(entry->size(), 2u);
    EXPECT_EQ(*entry->at("apiKey").ifString(), "W");
    EXPECT_EQ(*entry->at("apiHost").ifString(), "https://h.example/v1/b");
}

TEST(Settings, DefaultHostFollowsTheEnvironmentSelectedWhenBuilt) {
    // The environment belongs to the whole process. It is put back before the checks, so a failing
    // one cannot leave another environment behind for later tests.
    const auto previous = currentEnvironment();
    setCurrentEnvironment(Environment::staging);
    // The host has to be taken here, at construction. If it were looked up when the entry is read,
    // both documents would give the URL of the restored environment.
    const Settings staging("W");
    setCurrentEnvironment(Environment::test);
    const Settings test("W");
    setCurrentEnvironment(previous);

    EXPECT_EQ(*staging.integrationSettings("Orbelan")->at("apiHost").ifString(),
              builtInEndpoints(Environment::staging).batchEndpointURL);
    EXPECT_EQ(*test.integrationSettings("Orbelan")->at("apiHost").ifString(),
              builtInEndpoints(Environment::test).batchEndpointURL);
}

TEST(Settings, DecodingIsLenientForObjectsAndFailsForAnythingElse) {
    const auto empty = Settings::decode("{}");
    ASSERT_TRUE(empty.hasValue());
    // Each optional converts to whether it holds a value, not to what the value is, so a field
    // holding JSON null would count as present here.
    EXPECT_FALSE(empty->integrations || empty->plan || empty->edgeFunction || empty->middlewareSettings);

    // The unknown key "extra" must not make decoding fail, and "integrations", which the text
    // lacks, must stay absent.
    const auto some = Settings::decode(R"({"plan":{"track":[1,2]},"extra":true,"edgeFunction":null})");
    ASSERT_TRUE(some.hasValue());
    ASSERT_TRUE(some->plan.has_value());
    EXPECT_EQ(*some->plan, JSON(JSON::Object{{"track", JSON(JSON::Array{JSON(1), JSON(2)})}}));
    EXPECT_EQ(some->edgeFunction, JSON::null());  // null is a value of its own, not a missing key
    EXPECT_FALSE(some->integrations.has_value());

    // Well-formed JSON that is not an object fails just like the broken text "{". A null as the
    // whole document is refused, although a null under a key is kept.
    for (const char* text : {"[]", "[{}]", "\"settings\"", "12", "null", "{"}) {
        EXPECT_FALSE(Settings::decode(text).hasValue()) << text;
    }
}

TEST(Settings, ANullUnderAnyKeyIsKeptAsJSONNullAndWrittenBack) {
    using Field = std::optional<JSON> Settings::*;
    // Pairs each key with the member it must fill, so one loop can check that field and, by the
    // same table, that the others stay absent.
    const std::pair<const char*, Field> keys[] = {{"integrations", &Settings::integrations},
                                                  {"plan", &Settings::plan},
                                                  {"edgeFunction", &Settings::edgeFunction},
                                                  {"middlewareSettings", &Settings::middlewareSettings}};
    for (const auto& [key, field] : keys) {
        const std::string text = std::string(R"({")") + key + R"(":null})";
        const auto decoded = Settings::decode(text);
        ASSERT_TRUE(decoded.hasValue()) << key;
        for (const auto& [other, otherField] : keys) {
            // This compares pointers, not characters. It works because both names are read from
            // the same table, where equal addresses mean the same row.
            if (other == key) {
                EXPECT_EQ((*decoded).*otherField, JSON::null()) << key;
            } else {
                EXPECT_FALSE(((*decoded).*otherField).has_value()) << key << " gave " << other;
            }
        }
        // If encode dropped the null, the text would come back as {} and null and missing would be
        // the same after one round trip.
        EXPECT_EQ(decoded->encode(), text);
    }
    const auto missing = Settings::decode(R"({"plan":1})");
    ASSERT_TRUE(missing.hasValue());
    EXPECT_FALSE(missing->edgeFunction.has_value());
}

TEST(Settings, EncodingWritesOnlyThePresentFields) {
    Settings settings;
    settings.plan = JSON(JSON::Object{{"a", JSON(true)}});
    // One field with one entry leaves a single way to order the text, so it can be compared
    // exactly.
    EXPECT_EQ(settings.encode(), R"({"plan":{"a":true}})");
    const auto back = Settings::decode(settings.encode());
    ASSERT_TRUE(back.hasValue());
    EXPECT_EQ(*back, settings);
}

TEST(Settings, LookupsAnswerNothingRatherThanFail) {
    struct Case {
        const char* document;
        const char* key;
        bool has;
        bool dictionary;
    };
    // "has" asks whether the key is listed, "dictionary" whether its value is an object: true,
    // false and null are listed but give no dictionary. Keys match whole and by case, so "A.B"
    // finds an entry of that name but not B inside A. An array of integrations lists nothing, even
    // when one of its elements holds the key.
    const Case cases[] = {
        {R"({"integrations":{"A":true}})", "A", true, false},
        {R"({"integrations":{"A":false}})", "A", true, false},
        {R"({"integrations":{"A":null}})", "A", true, false},
        {R"({"integrations":{"A":{"x":1}}})", "A", true, true},
        {R"({"integrations":{"A":{"x":1}}})", "a", false, false},
        {R"({"integrations":{"A.B":{}}})", "A.B", true, true},
        {R"({"integrations":{"A":{"B":{}}}})", "A.B", false, false},
        {R"({"integrations":[{"A":{}}]})", "A", false, false},
        {R"({"plan":{"A":{}}})", "A", false, false},
    };
    for (const auto& c : cases) {
        const auto settings = Settings::decode(c.document);
        ASSERT_TRUE(settings.hasValue()) << c.document;
        EXPECT_EQ(settings->hasIntegrationSettings(c.key), c.has) << c.document << " " << c.key;
        EXPECT_EQ(settings->integrationSettings(c.key).has_value(), c.dictionary) << c.document << " " << c.key;
    }
}

// The code method names both fields for the JSON coder. The optional type lets apiHost be missing,
// as it is in the "Entry" case below.
struct ApiEntry {
    std::string apiKey;
    std::optional<std::string> apiHost;
    template <class C>
    void code(C& c) {
        c("apiKey", apiKey);
        c("apiHost", apiHost);
    }
};

TEST(Settings, TypedLookupDecodesObjectsOnly) {
    auto settings = *Settings::decode(R"({"integrations":{"On":true,"Entry":{"apiKey":"k"},"Bad":{"apiKey":3}}})");
    // Three causes give the same empty answer: true is not an object, the number 3 cannot fill the
    // string apiKey, and "Missing" is not listed.
    EXPECT_FALSE(settings.integrationSettings<ApiEntry>("On").has_value());
    EXPECT_FALSE(settings.integrationSettings<ApiEntry>("Bad").has_value());
    EXPECT_FALSE(settings.integrationSettings<ApiEntry>("Missing").has_value());
    const auto entry = settings.integrationSettings<ApiEntry>("Entry");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->apiKey, "k");
    EXPECT_FALSE(entry->apiHost.has_value());
}

TEST(Settings, EqualityComparesTheWrittenDocuments) {
    EXPECT_EQ(Settings("W", "H"), Settings("W", "H"));
    EXPECT_NE(Settings("W", "H"), Settings("W", "H2"));
    Settings changed("W", "H");
    // An empty object is still a value and is written out, so this document differs from one
    // without a plan.
    changed.plan = JSON(JSON::Object{});
    EXPECT_NE(changed, Settings("W", "H"));
    // Entries are written in one fixed order, so the order they were made in does not matter.
    Settings a;
    a.integrations = JSON(JSON::Object{{"x", JSON(1)}, {"y", JSON(2)}});
    Settings b;
    b.integrations = JSON(JSON::Object{{"y", JSON(2)}, {"x", JSON(1)}});
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace orbelan
