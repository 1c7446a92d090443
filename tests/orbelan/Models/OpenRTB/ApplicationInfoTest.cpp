/*
 * Covers how the application part of a bid request is built from the main bundle, encoded and
 * decoded. Building reads the bundle's info values at the time of the call, so the tests swap the
 * main bundle and build again. The kit's version and source are constants that appear in the
 * extension whatever the input said.
 */
#include <gtest/gtest.h>

#include <string>

#include "PlatformFactsFixture.h"
#include "orbelan/Models/OpenRTB/ApplicationInfo.h"
#include "orbelan/Models/OpenRTB/BundleInfo.h"
#include "platform/json/Coding.h"
#include "support/ParsedJson.h"

using namespace orbelan;
namespace json = orbelan::platform::json;
using orbelan::platform::Bundle;
using orbelan::platform::JsonValue;

namespace {

using orbelan::testsupport::parse;

}  // namespace

using ApplicationBuilderTest = PlatformFactsTest;

TEST_F(ApplicationBuilderTest, BuildsFromTheMainBundleWithTheKitExtension) {
    // The whole object is compared, so an unexpected extra key fails the test as well as a wrong
    // value.
    EXPECT_EQ(json::encode(ApplicationInfo::build()).value(), parse(R"({"name":"Sample","bundle":"com.example.sample",
        "ver":"2.3.4","ext":{"orbelan":{"version":"1.1.0","source":"orbelan-universal-sdk"}}})"));
}

TEST_F(ApplicationBuilderTest, ReadsTheBundleAfreshAndOnlyTextValues) {
    // A number, a null and a boolean: none is text, so name, ver and bundle are left out and only
    // the extension remains.
    Bundle::setMain({{"CFBundleName", 7}, {"CFBundleShortVersionString", JsonValue()}, {"CFBundleIdentifier", true}});
    EXPECT_EQ(json::encode(ApplicationInfo::build()).value(),
              parse(R"({"ext":{"orbelan":{"version":"1.1.0","source":"orbelan-universal-sdk"}}})"));

    // This bundle has a build version but no short version, so the two lookups below must differ.
    Bundle::setMain({{"CFBundleName", "Renamed"}, {"CFBundleVersion", "78"}});
    EXPECT_EQ(ApplicationInfo::build().name, "Renamed");
    EXPECT_EQ(bundleVersion(Bundle::main()), "78");
    EXPECT_EQ(infoString(Bundle::main(), "CFBundleName"), "Renamed");
    EXPECT_EQ(shortVersionString(Bundle::main()), std::nullopt);
}

TEST(ApplicationInfo, DecodingKeepsTheKitConstants) {
    struct Case {
        const char* input;
        bool ok;
        // Null for inputs that must not decode.
        const char* reencoded;
    };
    const Case cases[] = {
        {R"({"ext":{"orbelan":{}}})", true,
         R"({"ext":{"orbelan":{"version":"1.1.0","source":"orbelan-universal-sdk"}}})"},
        {R"({"ext":{"orbelan":{"version":"9.9","source":"other","x":1}}})", true,
         R"({"ext":{"orbelan":{"version":"1.1.0","source":"orbelan-universal-sdk"}}})"},
        {R"({"ext":{}})", false, nullptr},
        {R"({"ext":{"orbelan":"orbelan-universal-sdk"}})", false, nullptr},
        {R"({"ext":{"orbelan":1}})", false, nullptr},
        {R"({"ext":{"orbelan":null}})", false, nullptr},
        {R"({"id":"a","domain":"d","storeurl":"s","publisher":{"id":"p","name":"n"}})", true,
         R"({"id":"a","domain":"d","storeurl":"s","publisher":{"id":"p","name":"n"}})"},
        {R"({})", true, R"({})"},
    };
    for (const auto& c : cases) {
        auto decoded = json::decodeText<ApplicationInfo>(c.input);
        EXPECT_EQ(decoded.hasValue(), c.ok) << c.input;
        // An input without "ext" must come back without one, so decoding does not add the kit
        // extension by itself.
        if (decoded && c.reencoded) {
            EXPECT_EQ(json::encode(*decoded).value(), parse(c.reencoded)) << c.input;
        }
    }
    // 7 + 1 + 9 + 1 + 3 characters, hyphens included.
    EXPECT_EQ(std::string(SDKSource::kSource).size(), 21u);
}
