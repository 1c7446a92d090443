/*
 * Checks bid requests in both directions: a fully built request is encoded and compared with a
 * golden file, and small JSON bodies are decoded to see which keys are required. Identifiers are
 * random, so the golden file holds placeholders, and the comparison checks their form and collects
 * them for a uniqueness test. The tests that build a full request run on the platform facts
 * fixture, since the application and device parts are read from the platform.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformFactsFixture.h"
#include "orbelan/Models/OpenRTB/BidRequest.h"
#include "platform/json/Coding.h"
#include "platform/system/UUID.h"
#include "support/ParsedJson.h"

using namespace orbelan;
namespace json = orbelan::platform::json;
using orbelan::platform::JsonValue;

namespace {

using orbelan::testsupport::parse;

// Accepts 32 hex digits in groups of 8, 4, 4, 4 and 12 joined by four hyphens, which makes 36
// characters with hyphens at 8, 13, 18 and 23. Lower-case digits are refused; version and variant
// digits are not examined.
bool isUpperCaseUUID(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (ch != '-') return false;
        } else if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'))) {
            return false;
        }
    }
    return true;
}

// Compares actual with a fixture in which the text "{{UUID}}" stands for any upper-case UUID;
// collects the UUIDs met so that the caller can check they differ.
void expectMatches(const JsonValue& actual, const JsonValue& expected, const std::string& path,
                   std::vector<std::string>& uuids) {
    // Handled before the general comparison, because a placeholder never equals the actual text.
    if (const auto text = expected.ifString(); text && *text == "{{UUID}}") {
        const auto got = actual.ifString();
        ASSERT_TRUE(got) << path;
        EXPECT_TRUE(isUpperCaseUUID(*got)) << path << ": " << *got;
        uuids.emplace_back(*got);
        return;
    }
    // The branches below look at the kind of expected and then dereference actual as the same
    // kind, so a mismatch has to return here.
    ASSERT_EQ(actual.kind(), expected.kind()) << path;
    if (const auto* object = expected.ifObject()) {
        const auto& got = *actual.ifObject();
        // This loop finds keys that only the actual object has; the next one finds missing keys
        // and compares the shared ones.
        for (const auto& [key, value] : got)
            EXPECT_TRUE(object->contains(key)) << "unexpected " << path << "." << key.view();
        for (const auto& [key, value] : *object) {
            const auto it = got.find(key);
            if (it == got.end()) {
                ADD_FAILURE() << "missing " << path << "." << key.view();
                continue;
            }
            // The path starts empty and grows on the way down, giving for example ".imp[0].id" in
            // a failure message.
            expectMatches(it->second, value, path + "." + key.str(), uuids);
        }
    } else if (const auto* array = expected.ifArray()) {
        // Equal sizes are required first, since one index runs over both arrays.
        ASSERT_EQ(actual.ifArray()->size(), array->size()) << path;
        for (std::size_t i = 0; i < array->size(); ++i) {
            expectMatches((*actual.ifArray())[i], (*array)[i], path + "[" + std::to_string(i) + "]", uuids);
        }
    } else {
        EXPECT_EQ(actual, expected) << path;
    }
}

// A request as the ad pipeline fills it for a banner sent to the exchange's own endpoint.
BidRequest bannerRequestForCore(std::optional<JsonValue> context) {
    Format format;
    format.width = 320;
    format.height = 50;
    Banner banner;
    banner.formats = std::vector<Format>{format};
    Impression impression;
    impression.id = platform::uuidString();
    impression.secure = 1;
    impression.banner = std::move(banner);
    // The context is copied here and moved only into the request's extension below, because both
    // places need it. The container id is 2 to the power 40, or 1099511627776, which does not fit
    // in 32 bits and would expose a narrowing on the way to JSON.
    impression.ext = Impression::Extension{
        .preBid = PreBid{},
        .quorvantAds =
            Impression::Extension::QuorvantAd{
                .headerBids = std::vector<std::string>{}, .containerID = std::int64_t{1} << 40, .inventoryID = 42},
        .context = context,
    };
    // A new request already has its own id, so only the impression, user and transaction ids are
    // filled in by hand.
    BidRequest request;
    request.impression = {std::move(impression)};
    request.app = ApplicationInfo::build();
    request.device = Device::build();
    request.user.id = platform::uuidString();
    request.user.gender = User::Gender::other;
    request.source.transactionID = platform::uuidString();
    request.ext = BidRequest::Extension{.context = std::move(context)};
    return request;
}

const char* kMinimalRequest = R"({"id":"R","imp":[],"app":{},"device":{"lmt":0,"devicetype":1,"ifa":"x"},
    "user":{"gender":"o"},"source":{"tid":"T"}})";

}  // namespace

using BidRequestTest = PlatformFactsTest;

TEST_F(BidRequestTest, BannerRequestForTheCoreEndpointMatchesTheGoldenFile) {
    // The path is built from the source directory, so the test does not depend on the working
    // directory.
    std::ifstream file(std::string(ORBELAN_SOURCE_DIR) +
                       "/tests/orbelan/Models/OpenRTB/fixtures/banner-core-request.json");
    ASSERT_TRUE(file);
    std::stringstream text;
    text << file.rdbuf();

    const BidRequest request =
        bannerRequestForCore(parse(R"({"section":"sports","tags":["a","b"],"premium":true,"score":0.25})"));
    auto encoded = json::encodeText(request);
    ASSERT_TRUE(encoded.hasValue());
    std::vector<std::string> uuids;
    // The request goes through its text form and is parsed back, so the comparison covers the
    // written text too.
    expectMatches(parse(*encoded), parse(text.str()), "", uuids);
    // Request, impression, user and transaction each have an id. A set drops duplicates, so a
    // reused id would leave fewer than four.
    EXPECT_EQ(std::set<std::string>(uuids.begin(), uuids.end()).size(), 4u);

    // The same impression sent to a demand-side platform carries no extension.
    BidRequest forPlatform = request;
    forPlatform.impression.front().ext.reset();
    const JsonValue json = json::encode(forPlatform).value();
    EXPECT_EQ(json.find("imp")->ifArray()->front().find("ext"), nullptr);
}

TEST_F(BidRequestTest, ExtensionIsWrittenEvenWithoutContext) {
    BidRequest request = bannerRequestForCore(std::nullopt);
    JsonValue json = json::encode(request).value();
    // The extension object exists but its context is absent, so it is written as an empty object
    // rather than omitted.
    EXPECT_EQ(*json.find("ext"), parse("{}"));
    EXPECT_EQ(*json.find("imp")->ifArray()->front().find("ext"),
              parse(R"({"prebid":{},"velmox":{"header_bids":[],"container_id":1099511627776,"inventory_id":42}})"));
    // Optional keys that were not set are left out entirely, not written as null.
    for (const char* key :
         {"test", "at", "tmax", "wseat", "bseat", "allimps", "cur", "wlang", "bcat", "badv", "bapp", "regs"}) {
        EXPECT_EQ(json.find(key), nullptr) << key;
    }

    // A context holding JSON null differs from an absent one: it is written as "context":null. The
    // round trip is not symmetric, since decoding turns that null into an absent context while
    // keeping the extension.
    request.ext = BidRequest::Extension{.context = JsonValue()};
    json = json::encode(request).value();
    EXPECT_EQ(*json.find("ext"), parse(R"({"context":null})"));
    auto back = json::decode<BidRequest>(json);
    ASSERT_TRUE(back.hasValue());
    EXPECT_TRUE(back->ext.has_value());
    EXPECT_FALSE(back->ext->context.has_value());
}

TEST(BidRequest, DecodingRequiresTheTopLevelObjects) {
    auto minimal = json::decodeText<BidRequest>(kMinimalRequest);
    ASSERT_TRUE(minimal.hasValue()) << minimal.error().description();
    EXPECT_EQ(minimal->id, "R");
    EXPECT_EQ(json::encode(*minimal).value().find("imp")->ifArray()->size(), 0u);

    for (const char* key : {"id", "imp", "app", "device", "user", "source"}) {
        // Parsed again for each key, so each body lacks exactly one.
        JsonValue json = parse(kMinimalRequest);
        json.ifObject()->erase(key);
        EXPECT_FALSE(json::decode<BidRequest>(json).hasValue()) << "without " << key;
    }
    struct Case {
        const char* key;
        const char* value;
    };
    // Apart from the last row, each value breaks a nested rule: a missing or null tid, an
    // incomplete regs extension, an impression with only an id, an unknown gender, a fractional
    // integer. The "ext" row must decode, as context takes arbitrary JSON and the unknown key
    // "other" is ignored.
    const Case broken[] = {
        {"source", "{}"},
        {"source", R"({"tid":null})"},
        {"regs", R"({"ext":{}})"},
        {"imp", R"([{"id":"I"}])"},
        {"user", R"({"gender":"x"})"},
        {"at", "1.5"},
        {"ext", R"({"context":{"a":[1,2,{"b":null}]},"other":1})"},
    };
    for (const auto& c : broken) {
        JsonValue json = parse(kMinimalRequest);
        // Wrapping the value in an array lets a bare 1.5 be parsed like the objects, and front()
        // unwraps it. Keys such as "at" are not in the minimal body, so the call must insert as
        // well as replace.
        json.ifObject()->insert_or_assign(c.key, parse(std::string("[") + c.value + "]").ifArray()->front());
        const bool expectOk = std::string_view(c.key) == "ext";
        EXPECT_EQ(json::decode<BidRequest>(json).hasValue(), expectOk) << c.key << ": " << c.value;
    }
}

TEST(BidRequest, CreatedRequestsGetDistinctUpperCaseIds) {
    constexpr int kCount = 100'000;
    std::set<std::string> ids;
    for (int i = 0; i < kCount; ++i) {
        BidRequest request;
        if (!isUpperCaseUUID(request.id)) FAIL() << request.id;
        // The id is moved out only after its form was checked, and the request is not used again.
        ids.insert(std::move(request.id));
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kCount));

    // Decoding keeps the id of the JSON.
    EXPECT_EQ(json::decodeText<BidRequest>(kMinimalRequest)->id, json::decodeText<BidRequest>(kMinimalRequest)->id);
}
