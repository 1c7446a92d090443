/*
 * Checks the JSON form of a bid request, the contexts an AdRequest keeps, and which ad texts
 * decode. The skeleton tests build a request through the shared client, pass it through encoded
 * and look up members of the resulting JsonValue. Members that must be there are dereferenced
 * directly, so one that goes missing breaks the test instead of failing a single expectation.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orbelan/Networking/Ad.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Networking/AdRequest.h"
#include "platform/json/Coding.h"

namespace orbelan {
namespace {

using platform::JsonValue;

// Accepts the 8-4-4-4-12 layout: hyphens at indexes 8, 13, 18 and 23, and digits or A to F in the
// other 32 places. One lower-case letter is enough for false; version and variant digits are not
// looked at.
bool isUpperCaseUUID(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

JsonValue encoded(const BidRequest& request) {
    auto json = platform::json::encode(request);
    // A failed encoding is recorded without ending the test, and the caller then gets a default
    // JsonValue. The error is read only on failure, since the streamed part runs only then.
    EXPECT_TRUE(json) << json.error().description();
    return json ? *json : JsonValue();
}

TEST(BidRequestSkeleton, WithoutContext) {
    JsonValue request = encoded(AdNetworkApiClient::shared().makeBidRequest(std::nullopt));
    EXPECT_EQ(*request.find("ext"), JsonValue(JsonValue::Object{}));
    EXPECT_EQ(*request.find("user"), JsonValue(JsonValue::Object{{"gender", JsonValue("o")}}));

    const auto& impressions = *request.find("imp")->ifArray();
    ASSERT_EQ(impressions.size(), 1u);
    const auto& impression = *impressions[0].ifObject();
    // With id and secure accounted for, a size of 2 leaves room for no other member.
    EXPECT_EQ(impression.size(), 2u);
    EXPECT_EQ(impression.at("secure"), JsonValue(1));

    const std::string requestId(*request.find("id")->ifString());
    const std::string impressionId(*impression.at("id").ifString());
    const std::string transactionId(*request.find("source")->find("tid")->ifString());
    std::set<std::string, std::less<>> ids{requestId, impressionId, transactionId};
    // The set drops duplicates, so three entries mean that the request, impression and transaction
    // ids differ.
    EXPECT_EQ(ids.size(), 3u);
    for (const auto& id : ids) EXPECT_TRUE(isUpperCaseUUID(id)) << id;

    EXPECT_TRUE(request.find("app"));
    EXPECT_TRUE(request.find("device"));
    for (const char* absent :
         {"test", "at", "tmax", "wseat", "bseat", "allimps", "cur", "wlang", "bcat", "badv", "bapp", "regs"}) {
        EXPECT_FALSE(request.find(absent)) << absent;
    }

    // A second build must bring fresh ids: none of the first three may turn up as its request or
    // transaction id.
    JsonValue other = encoded(AdNetworkApiClient::shared().makeBidRequest(std::nullopt));
    EXPECT_FALSE(ids.count(*other.find("id")->ifString()));
    EXPECT_FALSE(ids.count(*other.find("source")->find("tid")->ifString()));
}

TEST(BidRequestSkeleton, CarriesTheContextUnderExtOnly) {
    JSON context = JSON::object({{"keywords", JSON("news,sport")}});
    JsonValue request = encoded(AdNetworkApiClient::shared().makeBidRequest(context));
    EXPECT_EQ(
        *request.find("ext"),
        JsonValue(JsonValue::Object{{"context", JsonValue(JsonValue::Object{{"keywords", JsonValue("news,sport")}})}}));
    EXPECT_FALSE(request.find("imp")->ifArray()->at(0).find("ext"));
}

struct Placement {
    std::string keyword;
    std::int64_t position = 0;
    template <class C>
    void code(C& c) {
        c("keyword", keyword);
        c("position", position);
    }
};

TEST(AdRequest, ConvertsOnlyObjectAndArrayContexts) {
    AdRequest plain;
    AdRequest other;
    EXPECT_NE(plain.id(), other.id());
    EXPECT_TRUE(isUpperCaseUUID(plain.id()));
    EXPECT_FALSE(plain.context());

    AdRequest object(Placement{"cars", 2});
    ASSERT_TRUE(object.context());
    EXPECT_TRUE(object.context()->isObject());
    EXPECT_EQ(platform::json::encodeText(*object.context()).value(), R"({"keyword":"cars","position":2})");

    AdRequest array(std::vector<std::string>{"a", "b"});
    ASSERT_TRUE(array.context());
    EXPECT_TRUE(array.context()->isArray());

    // Text and numbers encode to JSON that is neither an object nor an array, so no context is
    // kept.
    EXPECT_FALSE(AdRequest(std::string("bare text")).context());
    EXPECT_FALSE(AdRequest(42).context());
    EXPECT_FALSE(AdRequest(std::optional<Placement>()).context());
    // The division yields infinity, which JSON has no number for; the failure shows only as an
    // absent context.
    EXPECT_FALSE(AdRequest(std::vector<double>{1.0 / 0.0}).context());  // encoding fails
    EXPECT_TRUE(AdRequest(std::optional<Placement>(Placement{"x", 1})).context());
}

TEST(Ad, DecodesWithAnOptionalBidResponse) {
    auto withoutBid = platform::json::decodeText<Ad>(R"({"id": "a1"})");
    ASSERT_TRUE(withoutBid);
    EXPECT_EQ(withoutBid->id, "a1");
    EXPECT_FALSE(withoutBid->bid);

    auto withBid = platform::json::decodeText<Ad>(R"({"id": "a1", "bid_info": {"id": "r"}})");
    ASSERT_TRUE(withBid);
    EXPECT_EQ(withBid->bid->id, "r");

    EXPECT_FALSE(platform::json::decodeText<Ad>(R"({"bid_info": null})"));
    EXPECT_FALSE(platform::json::decodeText<Ad>(R"({"id": 7})"));
    // A bid_info that is there but does not decode fails the whole ad, unlike one that is left
    // out.
    EXPECT_FALSE(platform::json::decodeText<Ad>(R"({"id": "a", "bid_info": {}})"));
}

}  // namespace
}  // namespace orbelan
