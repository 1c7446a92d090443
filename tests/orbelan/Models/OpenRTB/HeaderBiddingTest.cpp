/*
 * Checks how the header-bidding targeting keys and the PreBid object around them are read from
 * JSON and written back. Texts are decoded to a typed value, encoded again and compared with a
 * parsed JSON tree, so a misspelled key, a lost empty text or a kept unknown member shows up as a
 * difference. Refused input is judged by the path in the decode error, not by its message.
 */
#include "orbelan/Models/OpenRTB/PreBid.h"

#include <gtest/gtest.h>

#include "platform/json/Coding.h"
#include "support/ParsedJson.h"

using namespace orbelan;
using orbelan::platform::JsonValue;
namespace json = orbelan::platform::json;

namespace {

using orbelan::testsupport::parse;

// Decodes text as T and encodes it again, as the bid-metric records do.
template <class T>
std::optional<JsonValue> reencode(std::string_view text) {
    // A failed decode gives nullopt, which never equals a JsonValue, so the caller's comparison
    // fails instead of reading an empty result.
    auto decoded = json::decodeText<T>(text);
    if (!decoded) return std::nullopt;
    auto encoded = json::encode(*decoded);
    // EXPECT is needed here because gtest's ASSERT macros return void and cannot be used in a
    // function that returns a value; the next line therefore tests the result again.
    EXPECT_TRUE(encoded.hasValue());
    return encoded.hasValue() ? std::optional<JsonValue>(*encoded) : std::nullopt;
}

}  // namespace

TEST(Target, EverySixteenKeysRoundTripsAndTruncatedTwinsStayApart) {
    const char* all = R"({
        "hb_pb":"1.20","hb_deal":"","hb_env":"mobile-app","hb_cache_id":"c-1","hb_bidder":"quorvant",
        "hb_bidder_quorvant":"quorvant","hb_deal_quorvant":"d-7","hb_env_quorvant":"mobile-app",
        "hb_uuid_quorvant":"u-2","hb_cache_path":"/cache","hb_cache_host":"cache.example",
        "hb_cache_path_quorva":"/cache-q","hb_pb_quorvant":"1.20","hb_cache_id_quorvant":"c-2",
        "hb_uuid":"u-1","hb_cache_host_quorva":"q.cache.example"})";
    // The two _quorva keys are cut at 20 characters: hb_cache_path_quorvant would have 22.
    // hb_cache_id_quorvant has exactly 20 and stays whole.
    auto decoded = json::decodeText<Target>(all);
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().description();
    EXPECT_EQ(decoded->cacheId, "c-1");
    EXPECT_EQ(decoded->cacheIdQuorvant, "c-2");
    EXPECT_EQ(decoded->cachePathQuorvant, "/cache-q");
    EXPECT_EQ(decoded->cacheHostQuorvant, "q.cache.example");
    EXPECT_EQ(decoded->deal, "");  // empty text is kept, not dropped
    // Comparing the whole tree also covers the keys that have no check of their own above.
    EXPECT_EQ(json::encode(*decoded).value(), parse(all));

    // The spelled-out 22-character keys are not the targeting keys and are dropped.
    auto full = json::decodeText<Target>(R"({"hb_cache_path_quorvant":"/x","hb_cache_host_quorvant":"h"})");
    ASSERT_TRUE(full.hasValue());
    EXPECT_FALSE(full->cachePathQuorvant.has_value());
    EXPECT_FALSE(full->cacheHostQuorvant.has_value());
    EXPECT_EQ(json::encode(*full).value(), parse("{}"));
}

TEST(Target, ANumberUnderAnyKeyFails) {
    for (const char* key : {"hb_pb", "hb_cache_path_quorva", "hb_uuid", "hb_cache_id_quorvant"}) {
        // For the first key this builds {"hb_pb":1.5}; the number is refused, not turned into
        // text.
        std::string text = std::string(R"({")") + key + R"(":1.5})";
        auto decoded = json::decodeText<Target>(text);
        ASSERT_FALSE(decoded.hasValue()) << key;
        EXPECT_EQ(decoded.error().path, key);
    }
}

TEST(PreBid, EmptyObjectsAndNullsReencodeWithoutThem) {
    PreBid empty;
    EXPECT_EQ(json::encode(empty).value(), parse("{}"));

    // The key is storerequest in lower case. The camel-case storeRequest in the last check counts
    // as unknown and is dropped.
    const char* full = R"({"targeting":{"hb_pb":"0.50"},"storerequest":{"id":"s1"},
        "cache":{"key":"k","url":"https://c.example/k","bids":{"url":"https://c.example/b","cacheId":"b1"}},
        "meta":{"advertiserId":42},"bidid":"pb-1","type":"banner"})";
    EXPECT_EQ(reencode<PreBid>(full), parse(full));

    // Unknown keys at any level and null values are dropped on the way through.
    EXPECT_EQ(reencode<PreBid>(R"({"storeRequest":{"id":"s1"},"cache":{"bids":{"url":null,"x":1}},
                                   "meta":{"advertiserId":null},"bidid":null,"extra":{}})"),
              parse(R"({"cache":{"bids":{}},"meta":{}})"));
}

TEST(PreBid, WrongShapesFail) {
    struct Case {
        const char* text;
        const char* path;
    };
    // The rows give a list for an object, a text and a fraction for a whole number, and a number
    // for a text. The path stops at the member with the wrong shape: cache.bids, without an index
    // into the list.
    const Case cases[] = {
        {R"({"cache":{"bids":[{"url":"u"}]}})", "cache.bids"},
        {R"({"meta":{"advertiserId":"42"}})", "meta.advertiserId"},
        {R"({"meta":{"advertiserId":4.2}})", "meta.advertiserId"},
        {R"({"targeting":[]})", "targeting"},
        {R"({"type":3})", "type"},
    };
    for (const auto& c : cases) {
        auto decoded = json::decodeText<PreBid>(c.text);
        // A failure here ends the whole test, so error() is not read from a successful result and
        // later rows do not run.
        ASSERT_FALSE(decoded.hasValue()) << c.text;
        EXPECT_EQ(decoded.error().path, c.path) << c.text;
    }
}
