/*
 * Checks how a Device is built from platform facts and how it is written to and read from JSON. A
 * test sets facts through static setters, calls Device::build() afterwards, and inspects the
 * result or its encoded form. The facts are shared static state, so a setter has to run before the
 * build it should affect and stays in force for later builds in the same test. Tests start from
 * the baseline that the first one spells out, such as iOS 16.4 at scale 3. The last two tests
 * decode JSON and separate the keys that are read from those still filled from the platform.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PlatformFactsFixture.h"
#include "orbelan/Models/OpenRTB/Device.h"
#include "platform/json/Coding.h"
#include "support/ParsedJson.h"

using namespace orbelan;
namespace json = orbelan::platform::json;
using orbelan::platform::CellularProvider;
using orbelan::platform::DeviceInfo;
using orbelan::platform::JsonValue;
using orbelan::platform::NetworkReachability;
using orbelan::platform::ReachabilityFlags;
using orbelan::platform::Screen;
using orbelan::platform::TelephonyNetworkInfo;
using orbelan::platform::UserInterfaceIdiom;
using orbelan::platform::WebViewUserAgent;
namespace rat = orbelan::platform::RadioAccessTechnology;

namespace {

using orbelan::testsupport::parse;

JsonValue encodedDevice() {
    auto json = json::encode(Device::build());
    EXPECT_TRUE(json.hasValue());
    // After a failed encode the default value lets the caller's own comparison fail, instead of
    // dereferencing an empty result.
    return json ? *json : JsonValue();
}

}  // namespace

using DeviceBuilderTest = PlatformFactsTest;

TEST_F(DeviceBuilderTest, BuiltDeviceCarriesThePlatformFactsAndFixedValues) {
    // The whole object is compared, so an unexpected extra key fails as well as a missing one. The
    // ppi of 489 follows from the scale: 3 times 163. Connection type 2 is wifi.
    EXPECT_EQ(encodedDevice(), parse(R"({
        "ua":"Mozilla/5.0 (iPhone) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148",
        "lmt":0,"devicetype":1,"make":"Apple","model":"iPhone","os":"iOS","osv":"16.4","hwv":"iPhone",
        "h":844,"w":390,"ppi":489,"pxratio":3,"js":1,"language":"en-GB","connectiontype":2,
        "ifa":"00000000-0000-0000-0000-000000000000"})"));
}

TEST_F(DeviceBuilderTest, PointsPerInchFollowScaleAndIdiom) {
    struct Case {
        UserInterfaceIdiom idiom;
        double scale;
        double ppi;
    };
    // The density is the scale times 132 for a pad and times 163 for the other idioms listed: 3 x
    // 163 = 489, 2 x 132 = 264, 2 x 163 = 326 and 1.5 x 132 = 198. Unspecified and tv share the
    // phone's factor.
    const Case cases[] = {
        {UserInterfaceIdiom::phone, 3, 489},       {UserInterfaceIdiom::pad, 2, 264},
        {UserInterfaceIdiom::unspecified, 2, 326}, {UserInterfaceIdiom::tv, 2, 326},
        {UserInterfaceIdiom::pad, 1.5, 198},
    };
    for (const auto& c : cases) {
        DeviceInfo::setUserInterfaceIdiom(c.idiom);
        Screen::setScale(c.scale);
        // The native scale is kept half a point away from the scale so that the two cannot be
        // confused: ppi must follow the scale and pixelRatio the native scale.
        Screen::setNativeScale(c.scale + 0.5);
        const Device device = Device::build();
        EXPECT_DOUBLE_EQ(device.ppi, c.ppi) << static_cast<int>(c.idiom) << " x" << c.scale;
        EXPECT_DOUBLE_EQ(device.pixelRatio, c.scale + 0.5);
    }
}

TEST_F(DeviceBuilderTest, DeviceTypeIsConnectedTVOnlyForTvOS) {
    // The system name needs to contain "tvOS" in exactly this case, not equal it: "AppletvOS 17"
    // counts as a TV and "TVOS" does not.
    const std::pair<const char*, Device::DeviceType> cases[] = {
        {"tvOS", Device::DeviceType::connectedTV},    {"AppletvOS 17", Device::DeviceType::connectedTV},
        {"iOS", Device::DeviceType::mobileOrTablet},  {"iPadOS", Device::DeviceType::mobileOrTablet},
        {"TVOS", Device::DeviceType::mobileOrTablet}, {"Linux", Device::DeviceType::mobileOrTablet},
    };
    for (const auto& [systemName, type] : cases) {
        DeviceInfo::setSystemName(systemName);
        EXPECT_EQ(Device::build().deviceType, type) << systemName;
    }
}

TEST_F(DeviceBuilderTest, ConnectionTypeFromReachabilityAndRadioTechnology) {
    using Type = Device::ConnectionType;
    using Radio = TelephonyNetworkInfo::RadioTechnologies;
    // Reachable without the WWAN flag means wifi; the same flag together with isWWAN means
    // cellular, and then the radio technology is consulted.
    const ReachabilityFlags wifi{.reachable = true};
    const ReachabilityFlags cellular{.reachable = true, .isWWAN = true};
    struct Case {
        const char* label;
        // Missing flags mean that reachability could not be determined, which gives the type
        // unknown. Flags that are present but show no usable connection give no type at all.
        std::optional<ReachabilityFlags> flags;
        std::optional<Radio> radio;
        const char* systemVersion;
        std::optional<Type> expected;
    };
    // NR counts as 5G from system version 14.1 on: "14.1" and "15" qualify, while "14.0.1" falls
    // back to the unknown generation, as do unlisted technologies and a missing or empty radio
    // map. With several services the first in the order given decides, not the first by key: "z"
    // with LTE wins over "a" with GPRS, where sorted keys would give 2G.
    const Case cases[] = {
        {"wifi", wifi, std::nullopt, "16.0", Type::wifi},
        {"not reachable", ReachabilityFlags{}, std::nullopt, "16.0", std::nullopt},
        {"connection required", ReachabilityFlags{.reachable = true, .connectionRequired = true}, std::nullopt, "16.0",
         std::nullopt},
        {"undeterminable", std::nullopt, std::nullopt, "16.0", Type::unknown},
        {"cellular without radio map", cellular, std::nullopt, "16.0", Type::cellularNetworkUnknownGeneration},
        {"cellular with empty radio map", cellular, Radio{}, "16.0", Type::cellularNetworkUnknownGeneration},
        {"GPRS", cellular, Radio{{"0", std::string(rat::GPRS)}}, "16.0", Type::cellular2G},
        {"CDMA1x", cellular, Radio{{"0", std::string(rat::CDMA1x)}}, "16.0", Type::cellular2G},
        {"WCDMA", cellular, Radio{{"0", std::string(rat::WCDMA)}}, "16.0", Type::cellular3G},
        {"eHRPD", cellular, Radio{{"0", std::string(rat::eHRPD)}}, "16.0", Type::cellular3G},
        {"LTE", cellular, Radio{{"0", std::string(rat::LTE)}}, "16.0", Type::cellular4G},
        {"NR on 14.1", cellular, Radio{{"0", std::string(rat::NR)}}, "14.1", Type::cellular5G},
        {"NR on 15", cellular, Radio{{"0", std::string(rat::NR)}}, "15", Type::cellular5G},
        {"NR on 14.0.1", cellular, Radio{{"0", std::string(rat::NR)}}, "14.0.1",
         Type::cellularNetworkUnknownGeneration},
        {"unlisted technology", cellular, Radio{{"0", "CTRadioAccessTechnologyLTEAdvanced"}}, "16.0",
         Type::cellularNetworkUnknownGeneration},
        {"first service decides", cellular, Radio{{"z", std::string(rat::LTE)}, {"a", std::string(rat::GPRS)}}, "16.0",
         Type::cellular4G},
        {"wifi ignores radio", wifi, Radio{{"0", std::string(rat::LTE)}}, "16.0", Type::wifi},
    };
    for (const auto& c : cases) {
        // All three facts are set on each pass, absent ones included, because a value left over
        // from the previous row would otherwise still apply.
        NetworkReachability::setFlags(c.flags);
        TelephonyNetworkInfo::setRadioTechnologies(c.radio);
        DeviceInfo::setSystemVersion(c.systemVersion);
        const Device device = Device::build();
        EXPECT_EQ(device.connectionType, c.expected) << c.label;
        const JsonValue json = json::encode(device).value();
        // Without a connection type the key must be missing, not null. The type unknown is a real
        // value and is still written.
        EXPECT_EQ(json.find("connectiontype") != nullptr, c.expected.has_value()) << c.label;
    }
}

TEST_F(DeviceBuilderTest, OperatorCodesComeFromTheFirstNamedProvider) {
    using Providers = TelephonyNetworkInfo::Providers;
    // Any of the three parts may be absent, which is different from an empty string: an empty name
    // still counts as a name.
    auto provider = [](std::optional<std::string> name, std::optional<std::string> mcc,
                       std::optional<std::string> mnc) {
        return CellularProvider{name, mcc, mnc};
    };
    struct Case {
        const char* label;
        std::optional<Providers> providers;
        std::optional<std::string> expected;
    };
    // The first provider that has a name is chosen, and its codes alone decide. When "A" has 310
    // but no network code the result is empty, even though "B" could supply 262 and 02. Codes are
    // joined as text, so the leading zeros in "001-01" survive.
    const Case cases[] = {
        {"no map", std::nullopt, std::nullopt},
        {"empty map", Providers{}, std::nullopt},
        {"one provider", Providers{{"1", provider("Carrier", "310", "260")}}, "310-260"},
        {"codes kept as given", Providers{{"1", provider("Carrier", "001", "01")}}, "001-01"},
        {"empty name qualifies", Providers{{"1", provider("", "262", "01")}}, "262-01"},
        {"unnamed providers are skipped",
         Providers{{"1", provider(std::nullopt, "1", "2")}, {"2", provider("B", "3", "4")}}, "3-4"},
        {"first named lacks network code",
         Providers{{"1", provider("A", "310", std::nullopt)}, {"2", provider("B", "262", "02")}}, std::nullopt},
        {"first named lacks country code", Providers{{"1", provider("A", std::nullopt, "1")}}, std::nullopt},
    };
    for (const auto& c : cases) {
        TelephonyNetworkInfo::setProviders(c.providers);
        const Device device = Device::build();
        EXPECT_EQ(device.mccMNC, c.expected) << c.label;
        // The provider's name helps to choose the codes but is not copied into the carrier field.
        EXPECT_FALSE(device.carrier.has_value()) << c.label;
    }
}

TEST_F(DeviceBuilderTest, MissingFactsLeaveTheirFieldsAbsent) {
    // The user agent arrives as a JSON value of any type. A number such as 42 is not converted to
    // text, so the key is left out just as when there is no value.
    WebViewUserAgent::setValue(JsonValue(42));
    platform::Locale::setPreferredLanguages({});
    JsonValue json = encodedDevice();
    EXPECT_EQ(json.find("ua"), nullptr);
    EXPECT_EQ(json.find("language"), nullptr);

    WebViewUserAgent::setValue(std::nullopt);
    json = encodedDevice();
    EXPECT_EQ(json.find("ua"), nullptr);

    // Looking for a null pointer is stricter than looking for a null value: a key written with
    // null would be found and would fail here.
    for (const char* key : {"geo", "dnt", "ip", "ipv6", "geofetch", "flashver", "carrier", "mccmnc", "didsha1",
                            "didmd5", "dpidsha1", "dpidmd5", "macsha1", "macmd5", "ext"}) {
        EXPECT_EQ(json.find(key), nullptr) << key;
    }
    // The ifa key is still written here; decoding refuses a device without it.
    EXPECT_EQ(*json.find("ifa"), JsonValue("00000000-0000-0000-0000-000000000000"));
}

TEST_F(DeviceBuilderTest, DecodingIgnoresTheFixedKeys) {
    // The keys from "make" to "js" carry wrong types or other values, yet decoding succeeds
    // because it does not read them. The keys from "lmt" on are read from the input.
    auto decoded = json::decodeText<Device>(R"({"make":"Samsung","model":5,"os":null,"osv":[],"hwv":{},
        "h":"tall","w":1,"ppi":2,"pxratio":3,"js":0,"lmt":1,"devicetype":4,"ifa":"ABC","connectiontype":7,
        "ext":"{\"a\":1}"})");
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().description();
    // From here to the ppi check the expected values are the platform baseline, not the input: js
    // was 0 and is still 1, and "tall" does not disturb the height.
    EXPECT_EQ(decoded->make, "Apple");
    EXPECT_EQ(decoded->model, "iPhone");
    EXPECT_EQ(decoded->osName, "iOS");
    EXPECT_EQ(decoded->osVersion, "16.4");
    EXPECT_EQ(decoded->supportJS, 1);
    EXPECT_DOUBLE_EQ(decoded->height, 844);
    EXPECT_DOUBLE_EQ(decoded->width, 390);
    EXPECT_DOUBLE_EQ(decoded->ppi, 489);
    // These members do come from the input: lmt 1, device type 4 for phone, the given ifa, and
    // connection type 7 for 5G.
    EXPECT_EQ(decoded->limitAdTracking, 1);
    EXPECT_EQ(decoded->deviceType, Device::DeviceType::phone);
    EXPECT_EQ(decoded->idForAdvertiser, "ABC");
    EXPECT_EQ(decoded->connectionType, Device::ConnectionType::cellular5G);
    const JsonValue json = json::encode(*decoded).value();
    // The extension is a string that contains JSON text. It must come back as the same string, not
    // as a nested object.
    EXPECT_EQ(*json.find("ext"), JsonValue(R"({"a":1})"));
    EXPECT_EQ(*json.find("make"), JsonValue("Apple"));
}

TEST_F(DeviceBuilderTest, DecodeRequiresItsNonFixedFields) {
    struct Case {
        const char* input;
        bool ok;
    };
    // The first row holds the minimum: lmt, devicetype and ifa. Dropping any one of them fails.
    // Device types 0 and 8 lie on either side of the valid 1 to 7, an "ext" object is refused
    // where a string is required, and a bad type inside "geo" fails the whole device.
    const Case cases[] = {
        {R"({"lmt":0,"devicetype":1,"ifa":"x"})", true},
        {R"({"devicetype":1,"ifa":"x"})", false},
        {R"({"lmt":0,"ifa":"x"})", false},
        {R"({"lmt":0,"devicetype":1})", false},
        {R"({"lmt":0,"devicetype":0,"ifa":"x"})", false},
        {R"({"lmt":0,"devicetype":8,"ifa":"x"})", false},
        {R"({"lmt":0,"devicetype":1,"ifa":"x","connectiontype":8})", false},
        {R"({"lmt":0,"devicetype":1,"ifa":"x","ext":{}})", false},
        {R"({"lmt":0,"devicetype":1,"ifa":"x","geo":{"lat":1,"lon":1,"type":9}})", false},
    };
    for (const auto& c : cases) {
        auto decoded = json::decodeText<Device>(c.input);
        EXPECT_EQ(decoded.hasValue(), c.ok) << c.input;
        if (decoded) {
            // A missing connection type stays missing after decoding; it is not filled in from the
            // current reachability, which the baseline reports as wifi.
            EXPECT_FALSE(decoded->connectionType.has_value());
            EXPECT_EQ(json::encode(*decoded).value().find("connectiontype"), nullptr);
        }
    }
}
