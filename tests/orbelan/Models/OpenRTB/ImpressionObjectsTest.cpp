/*
 * Checks the JSON form of the objects that make up an ad impression, together with User and Geo.
 * Each test builds values in code and compares their encoding with a parsed literal, then runs a
 * table of texts through expectDecodes to pin what the decoder accepts, drops or refuses. The
 * tables place inputs on both sides of a limit, so a change to an enum's cases or to a required
 * member makes a row fail. Nested objects are checked through their parents too, since a bad child
 * fails the whole decode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "orbelan/Models/OpenRTB/Audio.h"
#include "orbelan/Models/OpenRTB/Banner.h"
#include "orbelan/Models/OpenRTB/Geo.h"
#include "orbelan/Models/OpenRTB/Impression.h"
#include "orbelan/Models/OpenRTB/Native.h"
#include "orbelan/Models/OpenRTB/PrivateMarketplace.h"
#include "orbelan/Models/OpenRTB/User.h"
#include "orbelan/Models/OpenRTB/Video.h"
#include "platform/json/Coding.h"
#include "support/ParsedJson.h"

using namespace orbelan;
namespace json = orbelan::platform::json;
using orbelan::platform::JsonValue;

namespace {

using orbelan::testsupport::parse;

// A failed encode is reported here and yields a null JsonValue, so the caller's comparison
// normally fails as well and the test goes on without reading a missing result.
template <class T>
JsonValue encoded(const T& value) {
    auto result = json::encode(value);
    EXPECT_TRUE(result.hasValue()) << (result ? "" : result.error().description());
    return result ? *result : JsonValue();
}

// A decode table: each input either decodes and re-encodes to `reencoded` (when given), or fails.
struct DecodeCase {
    const char* input;
    bool ok;
    // Without this text, a row checks just that decoding succeeds; rows expected to fail leave it
    // out.
    const char* reencoded = nullptr;
};

// T cannot be deduced from the table, so callers must name it. The checks are EXPECTs, so one bad
// row does not hide the rows after it.
template <class T>
void expectDecodes(std::initializer_list<DecodeCase> cases) {
    for (const auto& c : cases) {
        auto decoded = json::decodeText<T>(c.input);
        EXPECT_EQ(decoded.hasValue(), c.ok) << c.input;
        // Tests the actual result, not c.ok, so a row that unexpectedly fails to decode is not
        // dereferenced.
        if (decoded && c.reencoded != nullptr) {
            EXPECT_EQ(encoded(*decoded), parse(c.reencoded)) << c.input;
        }
    }
}

}  // namespace

TEST(Banner, OneFormatEncodesToTheFormatListAlone) {
    Format format;
    format.width = 320;
    format.height = 50;
    Banner banner;
    banner.formats = std::vector<Format>{format};
    EXPECT_EQ(encoded(banner), parse(R"({"format":[{"w":320,"h":50}]})"));

    // A list that is set but empty is written as [], while an unset one leaves no key, as the
    // other members of the banner above show.
    Banner empty;
    empty.formats = std::vector<Format>{};
    EXPECT_EQ(encoded(empty), parse(R"({"format":[]})"));
}

// btype is a single number, so [4] fails, and 5 is outside its cases; battr is a list that takes
// 17 but not 18. A format needs both w and h as whole numbers, and its unknown wmax is dropped
// while wmin is kept. The banner's ext may not be an object.
TEST(Banner, DecodeRules) {
    expectDecodes<Banner>({
        {"{}", true, "{}"},
        {R"({"btype":4})", true, R"({"btype":4})"},
        {R"({"btype":[4]})", false},
        {R"({"btype":5})", false},
        {R"({"battr":[1,17]})", true, R"({"battr":[1,17]})"},
        {R"({"battr":[1,18]})", false},
        {R"({"mimes":["image/png"],"vcm":1,"expdir":[5],"api":[6],"pos":7})", true,
         R"({"mimes":["image/png"],"vcm":1,"expdir":[5],"api":[6],"pos":7})"},
        {R"({"format":[{"w":300}]})", false},
        {R"({"format":[{"w":300,"h":250.5}]})", false},
        {R"({"format":[{"w":300,"h":250,"wratio":1,"hratio":2,"wmin":50,"ext":"x","wmax":9}]})", true,
         R"({"format":[{"w":300,"h":250,"wratio":1,"hratio":2,"wmin":50,"ext":"x"}]})"},
        {R"({"ext":{"a":1}})", false},
    });
}

TEST(Video, EncodesOnlyPresentFieldsAndDecodesByItsTable) {
    Video video;
    video.mimes = {"video/mp4"};
    video.linearity = 1;
    EXPECT_EQ(encoded(video), parse(R"({"mimes":["video/mp4"],"linearity":1})"));

    // mimes is required but may be empty, and null counts as a failure. placement ends at 5 and
    // companiontype does not include 0, while startdelay takes 15. The companionad row fails
    // because its format lacks h, so the banner rules reach through the list.
    expectDecodes<Video>({
        {R"({"mimes":[]})", true, R"({"mimes":[]})"},
        {R"({})", false},
        {R"({"mimes":null})", false},
        {R"({"mimes":[1]})", false},
        {R"({"mimes":[],"startdelay":15,"linearity":3})", true, R"({"mimes":[],"startdelay":15,"linearity":3})"},
        {R"({"mimes":[],"placement":5})", true, R"({"mimes":[],"placement":5})"},
        {R"({"mimes":[],"placement":6})", false},
        {R"({"mimes":[],"companiontype":[1,3]})", true, R"({"mimes":[],"companiontype":[1,3]})"},
        {R"({"mimes":[],"companiontype":[0]})", false},
        {R"({"mimes":[],"companionad":[{"format":[{"w":300}]}]})", false},
        {R"({"mimes":[],"protocols":[2,3,7],"delivery":[1],"playbackmethod":[6],"minbitrate":300})", true,
         R"({"mimes":[],"protocols":[2,3,7],"delivery":[1],"playbackmethod":[6],"minbitrate":300})"},
    });
}

TEST(Audio, RequiresProtocolsAndAStartDelayCase) {
    Audio audio;
    // The member mines is written under the key mimes.
    audio.mines = {"audio/mp4"};
    audio.protocols = {VideoProtocol::vast3};
    EXPECT_EQ(encoded(audio), parse(R"({"mimes":["audio/mp4"],"protocols":[3]})"));

    // Both lists must be present, though they may be empty. startdelay has a fixed set of cases
    // here: 4 and -2 pass and 10 fails, whereas Video accepts 15. Zero is a case of nvol but not
    // of feed or companiontype.
    expectDecodes<Audio>({
        {R"({"mimes":[]})", false},
        {R"({"mimes":[],"protocols":[]})", true},
        {R"({"mimes":[],"protocols":[],"startdelay":4})", true, R"({"mimes":[],"protocols":[],"startdelay":4})"},
        {R"({"mimes":[],"protocols":[],"startdelay":-2})", true, R"({"mimes":[],"protocols":[],"startdelay":-2})"},
        {R"({"mimes":[],"protocols":[],"startdelay":10})", false},
        {R"({"mimes":[],"protocols":[],"nvol":0})", true, R"({"mimes":[],"protocols":[],"nvol":0})"},
        {R"({"mimes":[],"protocols":[],"feed":0})", false},
        {R"({"mimes":[],"protocols":[],"companiontype":[0]})", false},
    });
}

// The request is JSON carried inside a JSON string, so its quotes and backslashes are escaped once
// more on encoding and must come back unchanged.
TEST(Native, CarriesTheRequestAsText) {
    const std::string request = R"({"ver":"1.2","assets":[{"id":1,"title":{"len":25}}],"note":"a\\b"})";
    Native native;
    native.request = request;
    native.version = "1.2";
    const JsonValue json = encoded(native);
    // Stops the test if the key is missing, because the next line dereferences the pointer.
    ASSERT_NE(json.find("request"), nullptr);
    EXPECT_EQ(*json.find("request"), JsonValue(request));
    // Two members are request and ver; nothing is written for fields left unset.
    EXPECT_EQ(json.ifObject()->size(), 2u);
    auto back = json::decode<Native>(json);
    ASSERT_TRUE(back.hasValue());
    EXPECT_EQ(back->request, request);

    // An empty request text is accepted, but ver is required and a request given as an object is
    // refused.
    expectDecodes<Native>({
        {R"({"request":"","ver":"1.2"})", true, R"({"request":"","ver":"1.2"})"},
        {R"({"request":"{}"})", false},
        {R"({"request":{},"ver":"1.2"})", false},
    });
}

TEST(PrivateMarketplace, DealsAndMetricsFollowTheirTables) {
    // A default value writes private_auction as 0, yet decoding does not fill it in: {} fails in
    // the table below.
    EXPECT_EQ(encoded(PrivateMarketplace{}), parse(R"({"private_auction":0})"));
    PrivateMarketplace noDeals;
    noDeals.deals = std::vector<Deal>{};
    EXPECT_EQ(encoded(noDeals), parse(R"({"private_auction":0,"deals":[]})"));
    Deal deal;
    deal.id = "d1";
    deal.bidFloor = 2;
    deal.bidFloorCurrency = "EUR";
    deal.whiteListSeatIDs = std::vector<std::string>{"s"};
    EXPECT_EQ(encoded(deal), parse(R"({"id":"d1","bidfloor":2,"bidfloorcur":"EUR","wseat":["s"]})"));
    Metric metric;
    metric.id = "viewability";
    // 0.75 has an exact binary form, so the float and the parsed number compare equal without
    // rounding.
    metric.value = 0.75f;
    EXPECT_EQ(encoded(metric), parse(R"({"id":"viewability","value":0.75})"));

    // A deal needs its currency beside the floor, and the floor is a whole number: 2 passes and
    // 1.5 fails.
    expectDecodes<PrivateMarketplace>({
        {R"({})", false},
        {R"({"private_auction":1,"deals":[{"id":"d","bidfloor":2,"bidfloorcur":"USD"}]})", true},
        {R"({"private_auction":1,"deals":[{"id":"d","bidfloor":2}]})", false},
        {R"({"private_auction":1,"deals":[{"id":"d","bidfloor":1.5,"bidfloorcur":"USD"}]})", false},
    });
    // 1e39 is a valid JSON number but lies above the largest float, about 3.4e38, so it is refused
    // instead of becoming infinity.
    expectDecodes<Metric>({
        {R"({"id":"m","value":1})", true},
        {R"({"value":1})", false},
        {R"({"id":"m"})", false},
        {R"({"id":"m","value":1e39})", false},
    });
    // JSON has no form for NaN, so encoding must report an error; the metric is otherwise the one
    // that encoded above.
    metric.value = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(json::encode(metric).hasValue());
}

TEST(Geo, WritesFourKeysAtMostAndIgnoresOtherMembers) {
    Geo geo;
    geo.latitude = 52.5f;
    geo.longitude = 13.25f;
    geo.type = Geo::GeoType::gps;
    EXPECT_EQ(encoded(geo), parse(R"({"lat":52.5,"lon":13.25,"type":1})"));
    geo.accuracy = 20;
    EXPECT_EQ(encoded(geo), parse(R"({"lat":52.5,"lon":13.25,"type":1,"accuracy":20})"));
    // A float field is written as the shortest text that reads back as the same float.
    Geo fractions;
    // Widened to double, 0.1f is about 0.100000001490116, which would not equal the parsed 0.1.
    // This check fails if the encoder writes the widened value.
    fractions.latitude = 0.1f;
    fractions.longitude = -0.3f;
    fractions.type = Geo::GeoType::ipAddress;
    EXPECT_EQ(encoded(fractions), parse(R"({"lat":0.1,"lon":-0.3,"type":2})"));

    // lat, lon and type are required, and type runs from 1 to 3. Whole numbers are accepted for
    // the float fields, country and city are dropped, and 1e39 is too large for a float.
    expectDecodes<Geo>({
        {R"({"lat":1,"lon":2,"type":3,"country":"DEU","city":"Berlin"})", true, R"({"lat":1,"lon":2,"type":3})"},
        {R"({"lat":1,"lon":2})", false},
        {R"({"lat":1,"lon":2,"type":0})", false},
        {R"({"lat":1,"lon":2,"type":4})", false},
        {R"({"lon":2,"type":1})", false},
        {R"({"lat":1,"type":1})", false},
        {R"({"lat":1e39,"lon":2,"type":1})", false},
    });
    Geo infinite;
    infinite.latitude = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(json::encode(infinite).hasValue());
}

// The gender is written as a one-letter text and is the one member a decoded user must have. Case
// matters: "f" decodes and "F" does not.
TEST(User, EncodesPresentFieldsAndRequiresGender) {
    User user;
    user.id = "6C0B52AD-3E4B-4E0F-8E58-1D8A6E4B9F10";
    user.gender = User::Gender::other;
    EXPECT_EQ(encoded(user), parse(R"({"id":"6C0B52AD-3E4B-4E0F-8E58-1D8A6E4B9F10","gender":"o"})"));

    user.yearOfBirth = 1990;
    user.buyerUID = "b";
    user.customData = "c";
    Segment byID;
    byID.id = "s1";
    Segment named;
    named.name = "n";
    named.value = "v";
    // data must be given a value before segment can be set through it.
    user.data = User::Data{};
    user.data->segment = std::vector<Segment>{byID, named};
    EXPECT_EQ(encoded(user), parse(R"({"id":"6C0B52AD-3E4B-4E0F-8E58-1D8A6E4B9F10","gender":"o","yob":1990,
        "buyeruid":"b","customdata":"c","data":{"segment":[{"id":"s1"},{"name":"n","value":"v"}]}})"));
    // Neither type has a required member, so default values encode to an empty object.
    EXPECT_EQ(encoded(User::Data{}), parse("{}"));
    EXPECT_EQ(encoded(Segment{}), parse("{}"));

    // data is a single object, so a list fails, and ext may not be an object. The geo row fails
    // because it has no type, by Geo's own rule.
    expectDecodes<User>({
        {R"({"gender":"f"})", true, R"({"gender":"f"})"},
        {R"({})", false},
        {R"({"gender":"F"})", false},
        {R"({"gender":"o","data":{}})", true, R"({"gender":"o","data":{}})"},
        {R"({"gender":"o","data":[{}]})", false},
        {R"({"gender":"o","ext":{"a":1}})", false},
        {R"({"gender":"o","geo":{"lat":1,"lon":1}})", false},
    });
}

TEST(Impression, CoreExtensionAndItsDecodeRules) {
    Impression impression;
    impression.id = "I1";
    impression.secure = 1;
    EXPECT_EQ(encoded(impression), parse(R"({"id":"I1","secure":1})"));

    // The shift is done on a 64-bit value because shifting a 32-bit int by 40 is undefined. The
    // result, 1099511627776, does not fit in 32 bits, so a narrower id field would fail the checks
    // below.
    const std::int64_t big = std::int64_t{1} << 40;
    impression.ext = Impression::Extension{};
    impression.ext->preBid = PreBid{};
    // quorvantAds is written under the key velmox. Its empty header_bids list is kept, just as the
    // empty PreBid above becomes "prebid":{}.
    impression.ext->quorvantAds = Impression::Extension::QuorvantAd{
        .headerBids = std::vector<std::string>{}, .containerID = big, .inventoryID = big + 7};
    const JsonValue core = encoded(impression);
    EXPECT_EQ(core, parse(R"({"id":"I1","secure":1,"ext":{"prebid":{},
        "velmox":{"header_bids":[],"container_id":1099511627776,"inventory_id":1099511627783}}})"));
    auto back = json::decode<Impression>(core);
    ASSERT_TRUE(back.hasValue());
    EXPECT_EQ(back->ext->quorvantAds->containerID, big);
    EXPECT_EQ(back->ext->quorvantAds->inventoryID, big + 7);

    EXPECT_EQ(encoded(Impression::Extension{}), parse("{}"));
    // context can hold a JSON null that counts as set and is written. Decoding null leaves it
    // unset, so such a value does not survive a round trip: the table's "context":null row gives
    // back "ext":{}.
    Impression::Extension nullContext;
    nullContext.context = JsonValue();
    EXPECT_EQ(encoded(nullContext), parse(R"({"context":null})"));

    // id and secure are required and bidfloor must be whole. 9223372036854775808 is one more than
    // the largest signed 64-bit number, so it fails instead of wrapping. Unknown members are
    // dropped at each level shown, while a bad banner or a pmp without private_auction fails the
    // whole impression.
    expectDecodes<Impression>({
        {R"({"id":"a","secure":0})", true, R"({"id":"a","secure":0})"},
        {R"({"id":"a"})", false},
        {R"({"secure":1})", false},
        {R"({"id":"a","secure":1,"bidfloor":2})", true, R"({"id":"a","secure":1,"bidfloor":2})"},
        {R"({"id":"a","secure":1,"bidfloor":0.5})", false},
        {R"({"id":"a","secure":1,"ext":{"context":null}})", true, R"({"id":"a","secure":1,"ext":{}})"},
        {R"({"id":"a","secure":1,"ext":{"velmox":{"header_bids":["x"],"other":1},"more":2},"tagid2":3})", true,
         R"({"id":"a","secure":1,"ext":{"velmox":{"header_bids":["x"]}}})"},
        {R"({"id":"a","secure":1,"ext":{"velmox":{"container_id":"7"}}})", false},
        {R"({"id":"a","secure":1,"ext":{"velmox":{"container_id":9223372036854775808}}})", false},
        {R"({"id":"a","secure":1,"banner":{"btype":[1]}})", false},
        {R"({"id":"a","secure":1,"pmp":{}})", false},
    });
}
