/*
 * Checks the native ad request that is encoded to text and then carried as a string inside a
 * Native object. pipelineRequest supplies the fixed members, and the tests add assets or optional
 * parts and compare the encoded tree. The last test follows the whole path: request to text, text
 * into Native, Native to wire text and back, where the inner text must not change.
 */
#include "orbelan/Models/OpenRTB/NativeAdRequest.h"

#include <gtest/gtest.h>

#include "orbelan/Models/OpenRTB/Native.h"
#include "platform/json/Coding.h"
#include "support/ParsedJson.h"

using namespace orbelan;
using orbelan::platform::JsonValue;
namespace json = orbelan::platform::json;

namespace {

using orbelan::testsupport::parse;

// On failure this records the error and returns null, so the test continues and its comparison
// fails too.
JsonValue encodedNative(const auto& value) {
    auto json = json::encode(value);
    EXPECT_TRUE(json.hasValue());
    return json.hasValue() ? *json : JsonValue();
}

// A request as the ad-network pipeline builds it, around the given assets.
NativeAdRequest pipelineRequest(std::vector<Asset::Request> assets) {
    // The values are matched by position, so reordering the members of NativeAdRequest can shift
    // them without a compile error. Of the eleven values three are nullopt, which leaves the eight
    // keys expected in the first test.
    return NativeAdRequest{std::move(assets), "1.2", std::nullopt, 1, 1, 0, 0, 0, std::nullopt, 0, std::nullopt};
}

}  // namespace

TEST(NativeAdRequest, WritesExactlyThePipelineKeys) {
    Asset::Request title;
    title.id = 3;
    title.required = 1;
    title.title = AssetTitle::Request{140, std::nullopt};
    EXPECT_EQ(encodedNative(pipelineRequest({title})),
              parse(R"({"assets":[{"id":3,"required":1,"title":{"len":140}}],"ver":"1.2","plcmttype":1,
                        "plcmtcnt":1,"seq":0,"aurlsupport":0,"durlsupport":0,"privacy":0})"));

    // Sets the three optional parts, so their keys appear beside the fixed ones; an empty asset
    // list is still written as [].
    auto withContext = pipelineRequest({});
    withContext.contextTypeID = 1;
    withContext.eventTrackers = std::vector<EventTracker>{
        {EventTracker::EventType::impression, EventTracker::EventMethod::image, std::nullopt, std::nullopt}};
    withContext.ext = "e";
    EXPECT_EQ(encodedNative(withContext),
              parse(R"({"assets":[],"ver":"1.2","context":1,"plcmttype":1,"plcmtcnt":1,"seq":0,"aurlsupport":0,
                        "durlsupport":0,"privacy":0,"eventtrackers":[{"event":1,"method":1}],"ext":"e"})"));
}

TEST(NativeAdRequest, AssetDefaultsAndFields) {
    // Defaults differ by type: an asset writes required as 0 but no id, an image writes nothing,
    // and a data asset writes both type and len as 0.
    EXPECT_EQ(encodedNative(Asset::Request()), parse(R"({"required":0})"));
    EXPECT_EQ(encodedNative(AssetImage::Request()), parse("{}"));
    EXPECT_EQ(encodedNative(AssetData::Request()), parse(R"({"type":0,"len":0})"));

    AssetImage::Request image;
    image.type = AssetImage::ImageType::main;
    image.width = 300;
    image.height = 250;
    EXPECT_EQ(encodedNative(image), parse(R"({"type":3,"w":300,"h":250})"));
    image.minWidth = 100;
    image.minHeight = 50;
    image.mimes = std::vector<std::string>{"image/png"};
    EXPECT_EQ(encodedNative(image), parse(R"({"type":3,"w":300,"h":250,"wmin":100,"hmin":50,"mimes":["image/png"]})"));
    // The raw values have a gap: icon is 1 and main is 3, so 2 gives no case.
    EXPECT_EQ(enumFromRaw<AssetImage::ImageType>(2), std::nullopt);
    EXPECT_EQ(enumFromRaw<AssetImage::ImageType>(1), AssetImage::ImageType::icon);
    EXPECT_EQ(toRaw(AssetImage::ImageType::main), 3);

    AssetData::Request sponsored;
    sponsored.type = 1;
    // The length starts at 0 and would be written as "len":0; it has to be reset to leave the key
    // out.
    sponsored.length.reset();
    EXPECT_EQ(encodedNative(sponsored), parse(R"({"type":1})"));

    // The protocols are written as raw values, not as version numbers: vast4 becomes 7.
    AssetVideo::Request video{{"video/mp4"}, 5, 30, {VideoProtocol::vast2, VideoProtocol::vast3, VideoProtocol::vast4}};
    EXPECT_EQ(encodedNative(video),
              parse(R"({"mimes":["video/mp4"],"minduration":5,"maxduration":30,"protocols":[2,3,7]})"));
}

TEST(NativeAdRequest, TextInTheNativeObjectReadsBackIdentical) {
    Asset::Request data;
    data.id = 6;
    data.data = AssetData::Request{1, std::nullopt};
    auto request = pipelineRequest({data});
    // Mixes characters that JSON must escape (quote, backslash, tab) with non-ASCII ones,
    // including U+2028 and one beyond the 16-bit range.
    request.ext = "quote \" backslash \\ slash / caf\u00e9 \u2028 \U0001F600 tab\t nul-free";
    auto text = json::encodeText(request);
    ASSERT_TRUE(text.hasValue());

    for (const std::string& original : {*text, std::string("{\"k\":\"\\\\\\\"\"} \u00fc\u4e2d\U0001F600 \\u0041")}) {
        Native native;
        native.request = original;
        native.version = "1.2";
        auto wire = json::encodeText(native);
        ASSERT_TRUE(wire.hasValue());
        EXPECT_TRUE(parse(*wire).find("request")->ifString().has_value());  // a string, not an object
        auto back = json::decodeText<Native>(*wire);
        ASSERT_TRUE(back.hasValue());
        EXPECT_EQ(back->request, original);
    }
}
