/*
 * Checks how batch records and the request body around them turn into JSON. A fixed sample record
 * gets a payload through setAdData, is encoded, and its key sets and chosen values are compared
 * with literals. Key sets are compared whole, so an extra key fails a test just as a missing one
 * does. The later tests cover when a payload is accepted at all, and what one value that cannot be
 * encoded does to the body that holds it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "orbelan/Models/Metrics/AdData.h"
#include "orbelan/Storage/Batch.h"
#include "orbelan/Storage/BatchRequest.h"
#include "platform/json/Coding.h"

namespace orbelan {
namespace {

using platform::JsonValue;

// A value that is not an object gives an empty set, so a wrong shape shows up as a failed
// comparison and not as a crash. Key order is lost on purpose, since the set sorts its names.
std::set<std::string> keysOf(const JsonValue& value) {
    std::set<std::string> keys;
    if (const auto* object = value.ifObject()) {
        for (const auto& [key, member] : *object) keys.insert(key.str());
    }
    return keys;
}

template <class T>
JsonValue encoded(const T& value) {
    // The failed expectation does not stop the test, so a default value stands in and the caller
    // can go on to its own checks.
    auto json = platform::json::encode(value);
    EXPECT_TRUE(json.hasValue());
    return json ? *json : JsonValue();
}

// The event type is left unset here, so the "track" that the first test finds comes from the
// record's default.
Batch sampleRecord() {
    Batch record;
    record.anonymousId = "anon";
    record.name = BatchType::bidResponse;
    record.requestId = "req";
    record.timestamp = "2024-03-05 14:07:09";
    record.writeKey = "key@ios";
    record.context.app = {"1.2", "App", "com.example.app", "42"};
    record.context.device = {"unknown", "Apple", "model", "device", "Linux"};
    record.context.locale = "en-US";
    // Sizes are text, and the encoder must keep them so: the width is later compared with the
    // string "390.0", not with a number.
    record.context.screen = {"390.0", "844.0"};
    record.context.timezone = "Europe/Paris";
    return record;
}

TEST(BatchRecordTest, RecordAndContextCarryExactlyTheirKeys) {
    JsonValue json = encoded(sampleRecord());
    EXPECT_EQ(keysOf(json),
              (std::set<std::string>{"anonymousId", "name", "requestId", "timestamp", "type", "writeKey", "context"}));
    EXPECT_EQ(*json.find("name"), JsonValue("bidResponse"));
    EXPECT_EQ(*json.find("type"), JsonValue("track"));
    const JsonValue& context = *json.find("context");
    // No payload was set, so adData must be missing from the context, not present as null.
    EXPECT_EQ(keysOf(context), (std::set<std::string>{"app", "device", "locale", "screen", "timezone"}));
    EXPECT_EQ(keysOf(*context.find("app")), (std::set<std::string>{"build", "name", "namespace", "version"}));
    EXPECT_EQ(keysOf(*context.find("device")), (std::set<std::string>{"id", "manufacturer", "model", "name", "type"}));
    EXPECT_EQ(*context.find("screen")->find("width"), JsonValue("390.0"));
}

TEST(BatchRecordTest, PayloadKeysOfWinnerAndError) {
    // The three empty optionals drop adm, dsp_id and dsp_name from the output, while a zero price
    // and a false flag are still written.
    AdData::BidWinner bare{"b1", "i1", 0.0f, std::nullopt, std::nullopt, std::nullopt, false, 7, 9};
    EXPECT_EQ(keysOf(encoded(bare)),
              (std::set<std::string>{"id", "imp_id", "price", "is_header_bidding", "container_id", "inventory_id"}));
    AdData::BidWinner full{"b1", "i1", 2.5f, "<p/>", 3, "dsp", false, 7, 9};
    EXPECT_EQ(keysOf(encoded(full)), (std::set<std::string>{"id", "imp_id", "price", "adm", "dsp_id", "dsp_name",
                                                            "is_header_bidding", "container_id", "inventory_id"}));

    AdData::BidError noPlatform{"r1", std::nullopt, std::nullopt, "04", "NO_CONTENT", false, {}};
    JsonValue error = encoded(noPlatform);
    EXPECT_EQ(keysOf(error), (std::set<std::string>{"bid_reuqest_id", "error_code", "error_reason", "is_header_bidding",
                                                    "inventory_ids"}));
    // An empty list stays as an empty array, unlike an empty optional, whose key disappears.
    EXPECT_EQ(*error.find("inventory_ids"), JsonValue(JsonValue::Array{}));
    AdData::BidError withPlatform{"r1", -1, "core", "00", "Unknown", true, {}};
    EXPECT_EQ(*encoded(withPlatform).find("dsp_id"), JsonValue(-1));
}

TEST(BatchRecordTest, PayloadIsWrittenAsItsOwnJsonUnwrapped) {
    BidRequest request;
    request.id = "request-id";
    Batch record = sampleRecord();
    record.setAdData(BatchType::bidRequest, AdData::bidRequest(request));
    // The payload must equal the plain encoding of the request, with no extra level naming which
    // case the AdData holds.
    EXPECT_EQ(*encoded(record).find("context")->find("adData"), encoded(request));

    AdData::BidWinner winner{"b1", "i1", 1.0f, std::nullopt, std::nullopt, std::nullopt, false, 1, 2};
    record.setAdData(BatchType::bidWinner, AdData::bidWinner(winner));
    EXPECT_EQ(*encoded(record).find("context")->find("adData"), encoded(winner));
}

// Both the name and the payload's case go into setAdData, and the payload is stored when the two
// agree. The table has the four matching pairs, three mismatches and one call without data.
TEST(BatchRecordTest, PayloadOnlyWhenItsCaseMatchesTheName) {
    const AdData request = AdData::bidRequest(BidRequest{});
    const AdData response = AdData::bidResponse(BidResponse{});
    const AdData winner = AdData::bidWinner({"b", "i", 1.0f, std::nullopt, std::nullopt, std::nullopt, false, 1, 2});
    const AdData error = AdData::bidError({"r", std::nullopt, std::nullopt, "04", "NO_CONTENT", false, {}});
    struct Case {
        BatchType name;
        std::optional<AdData> data;
        bool payload;
    };
    const Case cases[] = {
        {BatchType::bidRequest, request, true},   {BatchType::bidResponse, response, true},
        {BatchType::bidWinner, winner, true},     {BatchType::bidError, error, true},
        {BatchType::bidRequest, response, false}, {BatchType::bidError, winner, false},
        {BatchType::bidWinner, error, false},     {BatchType::bidResponse, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // A fresh record for each row keeps a payload stored by one row from hiding a refusal in
        // the next.
        Batch record = sampleRecord();
        record.setAdData(c.name, c.data);
        EXPECT_EQ(record.context.adData.has_value(), c.payload) << toRaw(c.name);
        EXPECT_EQ(encoded(record).find("context")->find("adData") != nullptr, c.payload) << toRaw(c.name);
    }
    // A mismatch leaves an earlier payload in place; a match replaces it.
    Batch record = sampleRecord();
    record.setAdData(BatchType::bidWinner, winner);
    record.setAdData(BatchType::bidWinner, error);
    // This one must stop the test on failure, because the line after the next dereferences the
    // payload.
    ASSERT_TRUE(record.context.adData && record.context.adData->ifBidWinner());
    record.setAdData(BatchType::bidError, error);
    EXPECT_TRUE(record.context.adData->ifBidError());
}

TEST(BatchRecordTest, UnencodablePayloadFailsTheWholeBody) {
    Batch record = sampleRecord();
    // JSON has no form for NaN, so encoding this price fails. The first record in the body is
    // fine, yet the result is an error for the whole body, not a shorter batch.
    record.setAdData(BatchType::bidWinner, AdData::bidWinner({"b", "i", std::numeric_limits<float>::quiet_NaN(),
                                                              std::nullopt, std::nullopt, std::nullopt, false, 1, 2}));
    BatchRequest body{"key@ios", {sampleRecord(), record}, "2024-03-05 14:07:09", "adnetwork"};
    EXPECT_FALSE(platform::json::encode(body).hasValue());
}

TEST(BatchRecordTest, BodyKeysAndRawValues) {
    BatchRequest body{"key@ios", {sampleRecord()}, "2024-03-05 14:07:09", "adnetwork"};
    JsonValue json = encoded(body);
    EXPECT_EQ(keysOf(json), (std::set<std::string>{"writeKey", "batch", "sentAt", "typeSDK"}));
    ASSERT_NE(json.find("batch")->ifArray(), nullptr);
    EXPECT_EQ(json.find("batch")->ifArray()->size(), 1u);

    // A return type alone cannot select an overload, so the type_identity argument says which enum
    // to read. Matching is case-sensitive, and unknown text gives nullopt.
    EXPECT_EQ(fromRaw(std::type_identity<BatchType>{}, "bidWinner"), BatchType::bidWinner);
    EXPECT_EQ(fromRaw(std::type_identity<BatchType>{}, "BidWinner"), std::nullopt);
    EXPECT_EQ(fromRaw(std::type_identity<BatchEventType>{}, "track"), BatchEventType::track);
    EXPECT_EQ(fromRaw(std::type_identity<BatchEventType>{}, "Track"), std::nullopt);
}

}  // namespace
}  // namespace orbelan
