/*
 * Checks how a bid response is decoded from JSON, encoded again and rejected when a value is bad.
 * One fixture string feeds the first two tests: the first encodes the decoded fixture and compares
 * it with the fixture minus the keys the model drops, the second changes a single member per case
 * and checks the path in the error. The other tests use short literals or bodies built in memory
 * to cover presence, float prices, the local request id, and very large or deeply nested input.
 * Results are compared as parsed JSON values, so whitespace in the literals does not matter.
 */
#include "orbelan/Models/OpenRTB/BidResponse.h"

#include <gtest/gtest.h>

#include <charconv>
#include <variant>

#include "platform/json/Coding.h"
#include "support/ParsedJson.h"

using namespace orbelan;
using orbelan::platform::JsonValue;
namespace json = orbelan::platform::json;

namespace {

using orbelan::testsupport::parse;

// A response as one exchange answers: two seats, three bids, header-bidding data, a context
// echo, viewability URLs with the request-id macro, and a few keys the model does not keep.
constexpr const char* kFixture = R"({
  "id": "9f3c2a4e-6d1b-4c8e-a0f5-3b7d2e1c9a88",
  "bidid": "resp-7781",
  "cur": "USD",
  "customdata": "cd=abc",
  "ext": {"responsetimemillis": {"quorvant": 42}},
  "seatbid": [
    {
      "seat": "quorvant",
      "group": 0,
      "ext": "seat-ext",
      "bid": [
        {
          "id": "b-1", "impid": "1", "price": 1.25,
          "nurl": "https://win.example/n?p=${AUCTION_PRICE}",
          "burl": "https://bill.example/b", "lurl": "https://loss.example/l",
          "adm": "<div class=\"ad\">Caf\u00e9 {{AUCTION_PRICE}} \\ \"q\"</div>",
          "adid": "ad-9", "adomain": ["advertiser.example"], "bundle": "com.example.app",
          "iurl": "https://img.example/s.png", "cid": "c-1", "crid": "cr-1", "tactic": "t-1",
          "cat": ["IAB1", "IAB2-3"], "attr": [1, 6, 12], "api": 5, "protocol": 7,
          "qamediarating": 2, "language": "en", "dealid": "deal-1",
          "w": 320, "h": 50, "wratio": 32, "hratio": 5, "exp": 300,
          "ext": {
            "prebid": {
              "targeting": {
                "hb_pb": "1.20", "hb_pb_quorvant": "1.20", "hb_bidder": "quorvant",
                "hb_bidder_quorvant": "quorvant", "hb_size": "320x50",
                "hb_cache_id": "c0ffee", "hb_cache_id_quorvant": "c0ffee",
                "hb_cache_host": "cache.example", "hb_cache_host_quorva": "cache.example",
                "hb_cache_path": "/cache", "hb_cache_path_quorva": "/cache",
                "hb_uuid": "u-1", "hb_uuid_quorvant": "u-1", "hb_env": "mobile-app",
                "hb_env_quorvant": "mobile-app", "hb_deal": "deal-1", "hb_deal_quorvant": "deal-1"
              },
              "cache": {
                "key": "c0ffee", "url": "https://cache.example/cache?uuid=c0ffee",
                "bids": {"url": "https://cache.example/cache?uuid=c0ffee", "cacheId": "c0ffee"}
              },
              "meta": {"advertiserId": 1234},
              "storerequest": {"id": "sr-1"},
              "bidid": "pb-1",
              "type": "banner"
            },
            "context": {"section": "sports", "keywords": "football,scores"},
            "vade": "https://view.example/v?rid={{REQUEST_ID}}",
            "nvade": "https://view.example/nv?rid={{REQUEST_ID}}",
            "vuade": "https://view.example/uv?rid={{REQUEST_ID}}"
          }
        },
        {
          "id": "b-2", "impid": "1", "price": 0.1,
          "adm": "<img src=\"https://img.example/a.png\">",
          "requestId": "from-the-wire",
          "ext": {}
        }
      ]
    },
    {
      "seat": "dsp-two",
      "bid": [
        {
          "id": "b-3", "impid": "1", "price": 2, "crid": "x", "w": 300, "h": 250,
          "adm": "<script src=\"https://dsp.example/t.js\"></script>",
          "ext": {"vade": "https://v2.example/{{REQUEST_ID}}", "prebid": {"type": "banner"}}
        }
      ]
    }
  ]
})";

// Walks "seatbid.0.bid.1" through objects and arrays.
JsonValue& at(JsonValue& root, std::string_view path) {
    // An empty path returns the root itself, which is how the cases below address top-level
    // members. The result refers into the caller's document, so edits made through it change that
    // document.
    JsonValue* node = &root;
    while (!path.empty()) {
        const auto dot = path.find('.');
        const std::string_view step = path.substr(0, dot);
        // The last step has no dot, so the path has to be emptied explicitly. With npos, dot + 1
        // wraps to 0 and substr would return the same path again, leaving the loop without an end.
        path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        // The current node decides how a step is read: under an array "0" is an index, under an
        // object it would be looked up as a key.
        if (auto* array = node->ifArray()) {
            std::size_t index = 0;
            std::from_chars(step.data(), step.data() + step.size(), index);
            node = &array->at(index);
        } else {
            node = node->find(step);
            // A mistyped path in a test table stops the test here instead of leaving the fixture
            // unchanged.
            if (node == nullptr) throw std::out_of_range(std::string(step));
        }
    }
    return *node;
}

// Marks removal of a key. It has to be a type of its own because a default JsonValue is also a
// change the cases use, as for "bid" below.
struct Erase {};
using Change = std::variant<Erase, JsonValue>;

// The fixture with one member replaced or removed.
JsonValue mutated(std::string_view parent, const std::string& key, const Change& change) {
    // The fixture is parsed afresh on each call, so changes from one case do not carry over into
    // the next.
    JsonValue doc = parse(kFixture);
    // The parent path must lead to an object, since the pointer is dereferenced without a check.
    auto& object = *at(doc, parent).ifObject();
    if (std::holds_alternative<Erase>(change)) {
        object.erase(key);
    } else {
        // The key need not exist yet: "nbr" and the context key "count" are absent from the
        // fixture and are added here.
        object.insert_or_assign(key, std::get<JsonValue>(change));
    }
    return doc;
}

}  // namespace

TEST(BidResponse, FixtureRoundTripsWithoutWhatTheModelDoesNotKeep) {
    auto decoded = json::decodeText<BidResponse>(kFixture);
    // A fatal assertion, because the lines below dereference the decoded value.
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().description();

    ASSERT_TRUE(decoded->seatBids.has_value());
    ASSERT_EQ(decoded->seatBids->size(), 2u);
    const Bid& first = decoded->seatBids->at(0).bids.at(0);
    EXPECT_EQ(first.adMarkup, "<div class=\"ad\">Caf\u00e9 {{AUCTION_PRICE}} \\ \"q\"</div>");
    EXPECT_EQ(first.api, ApiFramework::mraid2);
    EXPECT_EQ(first.ext->viewable, "https://view.example/v?rid={{REQUEST_ID}}");
    // The wire key is the shortened hb_cache_path_quorva, although the member carries the longer
    // name.
    EXPECT_EQ(first.ext->preBid->targeting->cachePathQuorvant, "/cache");
    EXPECT_EQ(first.ext->preBid->cache->bids->cacheId, "c0ffee");
    // The second bid does carry a "requestId" key in the fixture, and decoding must ignore it.
    EXPECT_FALSE(decoded->seatBids->at(0).bids.at(1).requestId.has_value());
    EXPECT_EQ(decoded->seatBids->at(1).bids.at(0).price, 2.0f);

    // The three erasures below are the complete list of fixture keys the model drops: the
    // top-level "ext", "hb_size" and a bid's "requestId". If another key gets lost, or one of
    // these starts to be kept, the comparison fails.
    JsonValue expected = parse(kFixture);
    expected.ifObject()->erase("ext");
    at(expected, "seatbid.0.bid.0.ext.prebid.targeting").ifObject()->erase("hb_size");
    at(expected, "seatbid.0.bid.1").ifObject()->erase("requestId");
    auto reencoded = json::encode(*decoded);
    ASSERT_TRUE(reencoded.hasValue());
    EXPECT_EQ(*reencoded, expected) << orbelan::platform::writeJson(*reencoded, {true});
}

// A bad bid, seat or extension is not skipped while the rest is kept; the error surfaces for the
// response as a whole, with the path of the member at fault.
TEST(BidResponse, OneBadValueAnywhereFailsTheWholeResponse) {
    struct Case {
        const char* parent;
        const char* key;
        Change change;
        const char* path;  // where the decoder reports it
    };
    // Some rows sit just past a limit: 3.4e39 is a valid double but exceeds the largest float
    // (about 3.4e38), attribute 18 follows the highest case 17, and nbr 11 follows 10. Others have
    // the wrong shape: api accepts the number 5 but not the list [5], a seat's "ext" must be a
    // string, and context values may not be numbers, booleans or null. Removing a required key
    // reports the path that key would have had.
    const Case cases[] = {
        {"", "id", Erase{}, "id"},
        {"", "id", JsonValue(5), "id"},
        {"seatbid.0.bid.1", "impid", Erase{}, "seatbid[0].bid[1].impid"},
        {"seatbid.1.bid.0", "price", JsonValue("2.00"), "seatbid[1].bid[0].price"},
        {"seatbid.1.bid.0", "price", Erase{}, "seatbid[1].bid[0].price"},
        {"seatbid.1.bid.0", "price", parse("[3.4e39]").ifArray()->at(0), "seatbid[1].bid[0].price"},
        {"seatbid.0.bid.0", "api", JsonValue(7), "seatbid[0].bid[0].api"},
        {"seatbid.0.bid.0", "api", parse("[5]"), "seatbid[0].bid[0].api"},
        {"seatbid.0.bid.0", "attr", parse("[1, 18]"), "seatbid[0].bid[0].attr[1]"},
        {"seatbid.0.bid.0", "protocol", JsonValue(11), "seatbid[0].bid[0].protocol"},
        {"seatbid.0.bid.0", "qamediarating", JsonValue(0), "seatbid[0].bid[0].qamediarating"},
        {"seatbid.1.bid.0", "w", parse("[320.5]").ifArray()->at(0), "seatbid[1].bid[0].w"},
        {"seatbid.0.bid.0", "exp", JsonValue("300"), "seatbid[0].bid[0].exp"},
        {"seatbid.0.bid.0.ext.context", "count", JsonValue(3), "seatbid[0].bid[0].ext.context.count"},
        {"seatbid.0.bid.0.ext.context", "flag", JsonValue(true), "seatbid[0].bid[0].ext.context.flag"},
        {"seatbid.0.bid.0.ext.context", "none", JsonValue(), "seatbid[0].bid[0].ext.context.none"},
        {"seatbid.0.bid.0.ext.prebid.targeting", "hb_pb", JsonValue(1), "seatbid[0].bid[0].ext.prebid.targeting.hb_pb"},
        {"seatbid.0.bid.0.ext.prebid.cache", "bids", parse("[]"), "seatbid[0].bid[0].ext.prebid.cache.bids"},
        {"", "nbr", JsonValue(11), "nbr"},
        {"", "nbr", JsonValue(-1), "nbr"},
        {"", "nbr", JsonValue(500), "nbr"},
        {"seatbid.1", "bid", Erase{}, "seatbid[1].bid"},
        {"seatbid.1", "bid", JsonValue(), "seatbid[1].bid"},
        {"seatbid.0", "ext", parse("{}"), "seatbid[0].ext"},
        {"seatbid.0", "ext", parse("[]"), "seatbid[0].ext"},
        {"seatbid.0", "group", JsonValue(true), "seatbid[0].group"},
    };
    for (const auto& c : cases) {
        auto decoded = json::decode<BidResponse>(mutated(c.parent, c.key, c.change));
        ASSERT_FALSE(decoded.hasValue()) << c.path;
        // Matching the exact path shows that the changed member caused the failure. The parent
        // "seatbid.1.bid.0" with key "price" is reported as "seatbid[1].bid[0].price".
        EXPECT_EQ(decoded.error().path, c.path);
    }
    // Empty text holds no JSON value at all, so it fails before any field is looked at.
    EXPECT_FALSE(json::decodeText<BidResponse>("").hasValue());
}

TEST(BidResponse, PresenceAndNumberRules) {
    // A lambda that returns a value cannot use ASSERT_TRUE, so a failed decode is recorded with
    // EXPECT_TRUE and a default JsonValue is returned for the comparison to reject.
    auto encodeDecoded = [](std::string_view text) {
        auto decoded = json::decodeText<BidResponse>(text);
        EXPECT_TRUE(decoded.hasValue()) << text;
        return decoded.hasValue() ? json::encode(*decoded).value() : JsonValue();
    };
    // A bare id, null and empty lists, key case, nbr in range.
    EXPECT_EQ(encodeDecoded(R"({"id":"r"})"), parse(R"({"id":"r"})"));
    // Null counts as absent for these optional fields, and absent fields are omitted on encoding
    // instead of being written as null.
    EXPECT_EQ(encodeDecoded(R"({"id":"r","seatbid":null,"cur":null})"), parse(R"({"id":"r"})"));
    // An empty list is not the same as a missing one and must survive the round trip.
    EXPECT_EQ(encodeDecoded(R"({"id":"r","seatbid":[]})"), parse(R"({"id":"r","seatbid":[]})"));
    // Keys match by exact case, so "seatBid" is treated as an unknown key and dropped.
    EXPECT_EQ(encodeDecoded(R"({"id":"r","seatBid":[{"bid":[]}]})"), parse(R"({"id":"r"})"));
    // Here 10 is accepted as nbr, while 11 is refused in the table above. A seat with no bids is
    // valid as long as its "bid" list is present.
    EXPECT_EQ(encodeDecoded(R"({"id":"r","seatbid":[{"bid":[]}],"nbr":10})"),
              parse(R"({"id":"r","seatbid":[{"bid":[]}],"nbr":10})"));
    // Prices are floats, written back at float precision in their shortest form.
    EXPECT_EQ(encodeDecoded(R"({"id":"r","seatbid":[{"bid":[{"id":"b","impid":"i","price":0.1}]}]})"),
              parse(R"({"id":"r","seatbid":[{"bid":[{"id":"b","impid":"i","price":0.1}]}]})"));
    EXPECT_EQ(encodeDecoded(R"({"id":"r","seatbid":[{"bid":[{"id":"b","impid":"i","price":3.00}]}]})"),
              parse(R"({"id":"r","seatbid":[{"bid":[{"id":"b","impid":"i","price":3}]}]})"));
    // The nearest float to 1.23456789 is about 1.23456788, and 1.2345679 is the shortest decimal
    // that reads back as that same float. Widening to double before writing would give a longer
    // number, and 0.1 would no longer come back as 0.1.
    EXPECT_EQ(encodeDecoded(R"({"id":"r","seatbid":[{"bid":[{"id":"b","impid":"i","price":1.23456789}]}]})"),
              parse(R"({"id":"r","seatbid":[{"bid":[{"id":"b","impid":"i","price":1.2345679}]}]})"));

    auto none = json::decodeText<BidResponse>(R"({"id":"r","nbr":2})");
    ASSERT_TRUE(none.hasValue());
    EXPECT_EQ(none->noBidReasonCode, NoBidReasonCode::invalid);
    EXPECT_FALSE(none->seatBids.has_value());
    EXPECT_FALSE(none->currency.has_value());
    // A raw value outside the cases gives nullopt instead of falling back to unknown, which is a
    // case of its own with raw value 0.
    EXPECT_EQ(enumFromRaw<NoBidReasonCode>(11), std::nullopt);
    EXPECT_EQ(enumFromRaw<NoBidReasonCode>(0), NoBidReasonCode::unknown);
}

TEST(Bid, PassBackBidAndRequestIdStayOffTheWire) {
    // The last constructor argument is the request id. It is held in memory for local use, and the
    // encoded form below has no key for it.
    Bid passBack("p-1", "imp-1", 0, "<div>passback</div>", "req-1");
    EXPECT_EQ(passBack.requestId, "req-1");
    EXPECT_FALSE(passBack.ext.has_value());
    EXPECT_EQ(json::encode(passBack).value(),
              parse(R"({"id":"p-1","impid":"imp-1","price":0,"adm":"<div>passback</div>"})"));

    // Decoding ignores a request id sent by the bidder, so the member starts out empty even though
    // the key is present.
    Bid decoded = json::decodeText<Bid>(R"({"id":"b","impid":"i","price":1,"requestId":"x"})").value();
    EXPECT_FALSE(decoded.requestId.has_value());
    // Once the member has a value, the comparison below shows that the encoder leaves it out even
    // when it is set, not just when it is empty.
    decoded.requestId = "set-by-the-auction";
    EXPECT_EQ(json::encode(decoded).value(), parse(R"({"id":"b","impid":"i","price":1})"));
}

TEST(BidResponse, LargeAndHostileBodies) {
    // A 200 KB creative inside a body of several MB (padding the bidder added under "ext").
    std::string markup;
    while (markup.size() < 200 * 1024) markup += "<p>\"Caf\u00e9\" \\ line</p>\n";
    // The model has no top-level "ext" to hold the padding, so a small response is encoded first
    // and the padding is then spliced into its text.
    BidResponse response;
    response.id = "big";
    response.seatBids =
        std::vector<SeatBid>{SeatBid{{Bid("b", "i", 1.5f, markup, "")}, std::nullopt, std::nullopt, std::nullopt}};
    std::string body = json::encodeText(response).value();
    // Removes the closing brace of the encoded object so that another member can follow. The
    // appended text ends in two braces, one for the padding object and one for the response.
    body.pop_back();
    body += R"(,"ext":{"padding":")" + std::string(3 * 1024 * 1024, 'x') + R"("}})";
    auto decoded = json::decodeText<BidResponse>(body);
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().description();
    // The markup is full of quotes, backslashes, line breaks and a non-ASCII letter, so equality
    // shows that escaping and unescaping cancel out exactly.
    EXPECT_EQ(decoded->seatBids->at(0).bids.at(0).adMarkup, markup);

    // Nesting far beyond any real response fails as unreadable, wherever it hides.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The first body nests inside the top-level "ext", which the model does not keep, and the
    // second inside a context it does read. The brackets are balanced, so depth is what makes the
    // text unreadable, and an ignored key must not hide it.
    for (const std::string& hostile :
         {R"({"id":"r","ext":)" + deep + "}",
          R"({"id":"r","seatbid":[{"bid":[{"id":"b","impid":"i","price":1,"ext":{"context":)" + deep + "}}]}]}"}) {
        auto failed = json::decodeText<BidResponse>(hostile);
        ASSERT_FALSE(failed.hasValue());
        // The kind matters because an array in place of the context could also fail for its type;
        // this value shows that the text itself was refused.
        EXPECT_EQ(failed.error().kind, json::CodingError::Kind::dataCorrupted);
    }
}
