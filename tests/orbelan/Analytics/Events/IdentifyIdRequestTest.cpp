// The unified-identity request: its body as sent on the wire, and its answer's reading.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "orbelan/Analytics/Events/IdentifyIdRequest.h"
#include "orbelan/Analytics/Events/IdentifyResponse.h"
#include "orbelan/Models/OpenRTB/PlatformFactsFixture.h"
#include "orbelan/Networking/Client/Session.h"
#include "platform/device/AdvertisingIdentifier.h"
#include "platform/json/Coding.h"
#include "platform/json/JsonReader.h"
#include "support/ParsedJson.h"

namespace orbelan {
namespace {

using platform::AdvertisingIdentifier;
using platform::DeviceInfo;
using platform::JsonValue;
using platform::NetworkReachability;
using platform::ReachabilityFlags;
using platform::TelephonyNetworkInfo;
using testsupport::parse;
namespace rat = platform::RadioAccessTechnology;

// Only handed to the request builder; the tests here build the request and do not send it.
constexpr const char* kURL = "https://id.example.test/api/unified-id";

// Adds the advertising identifier to the platform facts that the base fixture manages, and offers
// the built request and its parsed body to the tests.
class IdentifyIdRequestTest : public PlatformFactsTest {
protected:
    void SetUp() override {
        // The base goes first, so that the vendor identifier cleared below stays cleared whatever
        // the base sets up.
        PlatformFactsTest::SetUp();
        // No vendor identifier kept on disk by these tests.
        DeviceInfo::setIdentifierForVendor(std::nullopt);
    }
    void TearDown() override {
        AdvertisingIdentifier::reset();
        PlatformFactsTest::TearDown();
    }

    // The URL request the session would send, and its body parsed.
    static platform::URLRequest built() {
        // Goes through Session, so URL, headers and body are those of the real sending path. If
        // building fails, the failure is recorded and a plain request for the same URL is
        // returned, since there is no value to take.
        auto request = Session::urlRequest(IdentifyIdRequest(kURL));
        EXPECT_TRUE(request.isSuccess());
        return request.isSuccess() ? request.value() : platform::URLRequest(platform::URL::parse(kURL).value());
    }
    // Builds a new request on each call, so a test can change a platform fact and call it again to
    // see the effect. A missing body is recorded as a failure and read as a default value.
    static JsonValue body() {
        auto request = built();
        EXPECT_TRUE(request.httpBody.has_value());
        if (!request.httpBody) return JsonValue();
        return parse(std::string(request.httpBody->begin(), request.httpBody->end()));
    }
};

// The whole body is compared, so a member that is added, lost or of another type fails, for
// instance a size sent as text instead of a number.
TEST_F(IdentifyIdRequestTest, PhoneOnWiFiSendsItsFactsAndTheZeroAdvertisingIdentifier) {
    DeviceInfo::setIdentifierForVendor("6B29FC40-CA47-1067-B31D-00DD010662DA");
    NetworkReachability::setFlags(ReachabilityFlags{.reachable = true});
    EXPECT_EQ(body(), parse(R"({
        "deviceIdentity":{"advertiserId":"00000000-0000-0000-0000-000000000000",
                          "deviceId":"6B29FC40-CA47-1067-B31D-00DD010662DA"},
        "extraAttribute":{"connectionType":"wifi","type":"mobileOrTablet","latitude":0,"hardwareVersion":"iPhone",
            "userAgent":"Mozilla/5.0 (iPhone) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148",
            "language":"en-GB","physicalHeight":844,"deviceModel":"iPhone","deviceOs":"iOS","pixelRatio":3,
            "deviceOperatingSystem":"iOS","deviceType":"mobileOrTablet","limitAdTracking":false,"longitude":0,
            "physicalWidth":390,"ppi":489,"doNotTrack":false}})"));
}

// Being offline leaves the member out, while flags that cannot be read at all are sent as
// "unknown". The radio technology matters only on a cellular connection, where it picks the
// generation.
TEST_F(IdentifyIdRequestTest, ConnectionTypeFollowsTheNetwork) {
    struct Case {
        const char* label;
        std::optional<ReachabilityFlags> flags;
        std::optional<std::string> radio;
        std::optional<std::string> expected;
    };
    const ReachabilityFlags cellular{.reachable = true, .isWWAN = true};
    const Case cases[] = {
        {"offline", ReachabilityFlags{}, std::nullopt, std::nullopt},
        {"wifi", ReachabilityFlags{.reachable = true}, std::nullopt, "wifi"},
        {"lte", cellular, std::string(rat::LTE), "cellular4G"},
        {"nr", cellular, std::string(rat::NR), "cellular5G"},
        {"no radio", cellular, std::nullopt, "cellularNetworkUnknownGeneration"},
        {"unknown", std::nullopt, std::nullopt, "unknown"},
    };
    for (const auto& c : cases) {
        NetworkReachability::setFlags(c.flags);
        // Both branches set the radio, because it outlives the case: without the reset, "no radio"
        // would still see the NR value of the case before it.
        if (c.radio) {
            TelephonyNetworkInfo::setRadioTechnologies(TelephonyNetworkInfo::RadioTechnologies{{"0000", *c.radio}});
        } else {
            TelephonyNetworkInfo::setRadioTechnologies(std::nullopt);
        }
        const JsonValue sent = body();
        const JsonValue* attributes = sent.find("extraAttribute");
        ASSERT_NE(attributes, nullptr) << c.label;
        const JsonValue* type = attributes->find("connectionType");
        if (!c.expected) {
            // The member must be absent, not present with a null value.
            EXPECT_EQ(type, nullptr) << c.label;
        } else {
            ASSERT_NE(type, nullptr) << c.label;
            EXPECT_EQ(*type, JsonValue(*c.expected)) << c.label;
        }
    }
}

// An identifier that is set but not authorised is replaced by the zero one, and the real one goes
// out only once tracking is authorised. With no vendor identifier, "deviceId" is left out
// entirely.
TEST_F(IdentifyIdRequestTest, AdvertisingIdentifierNeedsTheUsersConsentAndVendorIdMayBeAbsent) {
    DeviceInfo::setIdentifierForVendor(std::nullopt);
    AdvertisingIdentifier::setIdentifier("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    EXPECT_EQ(*body().find("deviceIdentity"), parse(R"({"advertiserId":"00000000-0000-0000-0000-000000000000"})"));
    AdvertisingIdentifier::setTrackingAuthorized(true);
    EXPECT_EQ(*body().find("deviceIdentity"), parse(R"({"advertiserId":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"})"));
}

TEST_F(IdentifyIdRequestTest, TabletMeasuresAreTruncatedIntegers) {
    DeviceInfo::setUserInterfaceIdiom(platform::UserInterfaceIdiom::pad);
    platform::Screen::setScale(2);
    platform::Screen::setNativeScale(2.6);
    platform::Screen::setBounds({0, 0, 820.7, 1180.2});
    // Copied out, since find points into the temporary that body() returns, which is gone after
    // this statement.
    const JsonValue attributes = *body().find("extraAttribute");
    EXPECT_EQ(*attributes.find("ppi"), JsonValue(std::int64_t{264}));
    EXPECT_EQ(*attributes.find("pixelRatio"), JsonValue(std::int64_t{2}));
    // Truncated, not rounded: 820.7 is sent as 820, where rounding would give 821.
    EXPECT_EQ(*attributes.find("physicalWidth"), JsonValue(std::int64_t{820}));
    EXPECT_EQ(*attributes.find("physicalHeight"), JsonValue(std::int64_t{1180}));
}

TEST_F(IdentifyIdRequestTest, MeasuresWithoutAnIntegerPartAreSentAsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // None of these has a value that fits a 64-bit integer; -1e19, for one, lies below the minimum
    // of about -9.22e18. Converting such a double directly is undefined in C++, so it has to be
    // caught before the conversion.
    for (double bad : {nan, inf, -inf, 1e300, -1e19}) {
        platform::Screen::setScale(bad);
        platform::Screen::setNativeScale(bad);
        platform::Screen::setBounds({0, 0, bad, bad});
        const JsonValue attributes = *body().find("extraAttribute");
        for (const char* key : {"ppi", "pixelRatio", "physicalWidth", "physicalHeight"}) {
            EXPECT_EQ(*attributes.find(key), JsonValue(std::int64_t{0})) << key << " from " << bad;
        }
    }
}

// The body is JSON but is declared as plain text, and no Authorization header may be added on the
// way through Session.
TEST_F(IdentifyIdRequestTest, GoesAsPlainTextPostToTheEndpointWithoutAuthorisation) {
    const auto request = built();
    ASSERT_TRUE(request.url);
    EXPECT_EQ(request.url->absoluteString(), kURL);
    EXPECT_EQ(request.httpMethod, "POST");
    EXPECT_EQ(request.value("Content-Type"), std::optional<std::string>("text/plain"));
    EXPECT_EQ(request.value("Authorization"), std::nullopt);
    EXPECT_EQ(request.timeoutInterval, 30.0);
}

// Refusal comes from building the request, so there is nothing to send. A URL that parses is not
// enough: the file and ftp ones are refused for their scheme.
TEST_F(IdentifyIdRequestTest, EndpointThatIsNoWebURLIsRefusedBeforeSending) {
    for (const char* url : {"", "not a url", "file:///etc/passwd", "ftp://example.test/x"}) {
        EXPECT_TRUE(Session::urlRequest(IdentifyIdRequest(url)).isFailure()) << url;
    }
}

// Unknown members such as "other" are ignored and any member may be missing, but one that is
// present with the wrong type fails the whole reading.
TEST(IdentifyResponseTest, ReadsTheTokenAndRefusesWrongTypes) {
    auto full = platform::json::decodeText<IdentifyResponse>(
        R"({"code":0,"message":"ok","data":{"unifiedId":"u-1","tokenId":"t-1"},"other":[1]})");
    ASSERT_TRUE(full);
    ASSERT_TRUE(full->data);
    EXPECT_EQ(full->data->tokenId, std::optional<std::string>("t-1"));

    auto empty = platform::json::decodeText<IdentifyResponse>("{}");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->data);
    auto nulls = platform::json::decodeText<IdentifyResponse>(R"({"data":{"tokenId":null}})");
    ASSERT_TRUE(nulls);
    // The data object itself is kept even though its only member is null; null reads the same as
    // missing.
    EXPECT_FALSE(nulls->data->tokenId);

    // In order: a number given as text, a text given as number, a list in place of an object, a
    // list at the top, and text that is not JSON.
    for (const char* bad : {R"({"code":"0"})", R"({"data":{"tokenId":5}})", R"({"data":[]})", "[]", "nope"}) {
        EXPECT_FALSE(platform::json::decodeText<IdentifyResponse>(bad)) << bad;
    }
}

}  // namespace
}  // namespace orbelan
