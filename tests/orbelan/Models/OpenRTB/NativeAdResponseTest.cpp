/*
 * Checks how a native ad response is decoded, in one direction only: nothing here encodes it
 * again. One test reads a response with many members and looks at the typed result, and the other
 * runs a table of small texts that either decode or fail at a stated path. Together they pin which
 * members are required, which may be absent or null, and where an error is reported inside nested
 * lists.
 */
#include "orbelan/Models/OpenRTB/NativeAdResponse.h"

#include <gtest/gtest.h>

#include "platform/json/Coding.h"

using namespace orbelan;
namespace json = orbelan::platform::json;

// The five assets carry an image, a title, a video, data with its own link, and nothing. The
// object under the top-level ext does not stop decoding, although an object as the ext of a link
// or tracker fails in the table below.
TEST(NativeAdResponse, ReadsTheFullShape) {
    auto decoded = json::decodeText<NativeAdResponse>(R"({
      "ver": "1.2",
      "link": {"url": "https://land.example", "clicktrackers": ["https://c.example/1?r={{REQUEST_ID}}"], "fallback": "https://fb.example"},
      "assets": [
        {"id": 1, "required": 1, "img": {"url": "https://img.example/icon.png", "type": 1, "w": 64, "h": 64}},
        {"id": 3, "title": {"len": 11, "text": "Caf\u00e9 \"ten\"", "ext": "t"}},
        {"id": 7, "video": {"vasttag": "<VAST version=\"4.0\"></VAST>"}},
        {"id": 6, "data": {"value": "Sponsor", "type": 1, "len": 7}, "link": {"url": "https://s.example"}},
        {}
      ],
      "assetsurl": "https://a.example", "dcourl": "https://d.example",
      "eventtrackers": [{"event": 1, "method": 1, "url": "https://t.example/i"}, {"event": 2, "method": 2}],
      "privacy": 1,
      "imptrackers": ["https://old.example"], "jstracker": "<script></script>", "ext": {"k": 1}
    })");
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().description();
    EXPECT_EQ(decoded->version, "1.2");
    // The {{REQUEST_ID}} placeholder must come through decoding as it was sent.
    EXPECT_EQ(decoded->link->clickTrackers->at(0), "https://c.example/1?r={{REQUEST_ID}}");
    // Stops the test on a wrong count, so the at() calls with indexes 0 to 4 stay in range.
    ASSERT_EQ(decoded->assets->size(), 5u);
    EXPECT_EQ(decoded->assets->at(0).image->width, 64);
    EXPECT_EQ(decoded->assets->at(1).title->text, "Caf\u00e9 \"ten\"");
    EXPECT_EQ(decoded->assets->at(2).video->vastTag, "<VAST version=\"4.0\"></VAST>");
    EXPECT_EQ(decoded->assets->at(3).data->length, 7);
    EXPECT_EQ(decoded->assets->at(3).link->url, "https://s.example");
    // An empty object is an acceptable asset: it decodes with no member set and does not fail the
    // list.
    const auto& empty = decoded->assets->at(4);
    EXPECT_FALSE(empty.id || empty.required || empty.title || empty.image || empty.video || empty.data || empty.link);
    // This second tracker has no url, so a tracker decodes without one.
    EXPECT_EQ(decoded->eventTrackers->at(1).method, EventTracker::EventMethod::javascript);
    EXPECT_EQ(decoded->privacy, 1);
}

TEST(NativeAdResponse, ShapeRulesTable) {
    struct Case {
        const char* text;
        const char* failurePath;  // nullptr: decodes
    };
    // Image type 2 decodes here although AssetImage::ImageType has no such case. Null counts as
    // absent for link, assets and privacy. The body wrapped in "native" fails at ver, because ver
    // is looked up at the top level. A missing member is reported where it should have been, with
    // list indexes from 0: a title without len gives assets[0].title.len.
    const Case cases[] = {
        {R"({"ver":"1.2"})", nullptr},
        {R"({"ver":"1.1","assets":[{"id":17},{"id":0}]})", nullptr},
        {R"({"ver":"1.2","assets":[{"img":{"url":"u","type":2}}]})", nullptr},
        {R"({"ver":"1.2","link":null,"assets":null,"privacy":null})", nullptr},
        {R"({})", "ver"},
        {R"({"native":{"ver":"1.2","assets":[]}})", "ver"},
        {R"({"ver":1.2})", "ver"},
        {R"({"ver":"1.2","privacy":"https://privacy.example"})", "privacy"},
        {R"({"ver":"1.2","assets":{}})", "assets"},
        {R"({"ver":"1.2","assets":[{"id":3,"title":{"text":"no length"}}]})", "assets[0].title.len"},
        {R"({"ver":"1.2","assets":[{"id":1,"img":{"w":1,"h":1}}]})", "assets[0].img.url"},
        {R"({"ver":"1.2","assets":[{"img":{"url":"u","type":"3"}}]})", "assets[0].img.type"},
        {R"({"ver":"1.2","assets":[{"id":7,"video":{}}]})", "assets[0].video.vasttag"},
        {R"({"ver":"1.2","assets":[{"id":4,"data":{"type":2}}]})", "assets[0].data.value"},
        {R"({"ver":"1.2","assets":[{"id":"4"}]})", "assets[0].id"},
        {R"({"ver":"1.2","assets":[{"link":{"url":"u","ext":{}}}]})", "assets[0].link.ext"},
        {R"({"ver":"1.2","link":{"clicktrackers":[]}})", "link.url"},
        {R"({"ver":"1.2","eventtrackers":[{"event":1}]})", "eventtrackers[0].method"},
        {R"({"ver":"1.2","eventtrackers":[{"method":1}]})", "eventtrackers[0].event"},
        {R"({"ver":"1.2","eventtrackers":[{"event":5,"method":1}]})", "eventtrackers[0].event"},
        {R"({"ver":"1.2","eventtrackers":[{"event":1,"method":[1,2]}]})", "eventtrackers[0].method"},
        {R"({"ver":"1.2","eventtrackers":[{"event":1,"method":1,"ext":{}}]})", "eventtrackers[0].ext"},
    };
    for (const auto& c : cases) {
        auto decoded = json::decodeText<NativeAdResponse>(c.text);
        if (c.failurePath == nullptr) {
            // gtest evaluates the streamed message only when the check fails, so error() is not
            // called on a decoded value.
            EXPECT_TRUE(decoded.hasValue()) << c.text << ": " << decoded.error().description();
        } else {
            // Ends the test before the error path is read from a result that has none; the rows
            // after it are then not run.
            ASSERT_FALSE(decoded.hasValue()) << c.text;
            EXPECT_EQ(decoded.error().path, c.failurePath) << c.text;
        }
    }
}
