/*
 * Checks how time codes and the indexing document that carries them are decoded, queried and
 * encoded. A decoded start and end give a window, which runs from the start up to, but not
 * including, ten seconds before the end. A successful window check marks the time code, and the
 * later question whether an ad was called before depends on that mark. The mark and the derived
 * window are state in memory and do not return to the JSON.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Ads/Indexing/VideoIndexingData.h"
#include "platform/json/Coding.h"
#include "platform/system/Console.h"

namespace orbelan {
namespace {

namespace json = platform::json;
// The limits of the 64-bit range, where subtracting ten from an end or comparing lengths by plain
// subtraction could overflow.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TimeCode decodeTimeCode(const std::string& text) {
    auto decoded = json::decodeText<TimeCode>(text);
    EXPECT_TRUE(decoded) << text;
    // A failed decode is recorded by the EXPECT, and an empty TimeCode lets the caller go on.
    return decoded ? *decoded : TimeCode{};
}

std::string object(std::optional<std::int64_t> start, std::optional<std::int64_t> end) {
    std::string text = "{";
    // An absent value leaves its key out rather than writing null: no start and an end of 40 give
    // {"end":40}.
    if (start) text += "\"start\":" + std::to_string(*start);
    if (start && end) text += ",";
    if (end) text += "\"end\":" + std::to_string(*end);
    return text + "}";
}

TEST(TimeCode, WindowOfDecodedTimeCodes) {
    struct Case {
        std::optional<std::int64_t> start, end;
        std::optional<std::vector<std::int64_t>> timecode;
        std::vector<std::int64_t> inside, outside;
    };
    // A window needs more than ten seconds: 10 to 21 has one whose single second is 10, while 10
    // to 20 has none. For 30 to 90 the last second inside is 79. A missing start counts as 0 in
    // the window, but the start field itself stays empty.
    const std::vector<Case> cases = {
        {10, 21, std::vector<std::int64_t>{10, 21}, {10}, {9, 11, 21}},
        {10, 20, std::nullopt, {}, {10, 15, 20}},
        {30, 90, std::vector<std::int64_t>{30, 90}, {30, 55, 79}, {29, 80, 90}},
        {std::nullopt, 40, std::vector<std::int64_t>{0, 40}, {0, 29}, {-1, 30}},
        {std::nullopt, std::nullopt, std::nullopt, {}, {0}},
        // Extreme values must neither overflow nor wrap into a window.
        {kMin, kMax, std::vector<std::int64_t>{kMin, kMax}, {kMin, 0, kMax - 11}, {kMax - 10, kMax}},
        {kMax, kMin, std::nullopt, {}, {0, kMin, kMax}},
        {kMin, kMin + 10, std::nullopt, {}, {kMin}},
        {kMax - 11, kMax, std::vector<std::int64_t>{kMax - 11, kMax}, {kMax - 11}, {kMax - 10}},
    };
    platform::Console::Capture quiet;
    for (const auto& c : cases) {
        SCOPED_TRACE(object(c.start, c.end));
        TimeCode code = decodeTimeCode(object(c.start, c.end));
        EXPECT_EQ(code.start, c.start);
        EXPECT_EQ(code.end, c.end);
        EXPECT_EQ(code.timecode, c.timecode);
        EXPECT_FALSE(code.doubleTimeCode);
        EXPECT_FALSE(code.hasLoadAdBefore);
        for (auto second : c.outside) {
            EXPECT_FALSE(code.checkTimeCodeExist(second)) << second;
        }
        // Failed checks must leave the mark unset; this is why they can all run on the same
        // object.
        EXPECT_FALSE(code.hasLoadAdBefore);
        for (auto second : c.inside) {
            // A successful check changes the object, so each second gets an unmarked copy.
            TimeCode fresh = code;
            EXPECT_TRUE(fresh.checkTimeCodeExist(second)) << second;
            EXPECT_EQ(fresh.hasLoadAdBefore, true);
        }
    }
}

TEST(TimeCode, FirstSuccessfulCheckMarksTheWindow) {
    TimeCode code = decodeTimeCode(R"({"start": 30, "end": 90, "keywords": ["a"]})");
    platform::Console::Capture capture;
    // 50 lies inside the window, but no check has succeeded yet, so the answer is no and nothing
    // is printed.
    EXPECT_FALSE(code.checkCalledAdBefore(50));
    EXPECT_TRUE(capture.lines().empty());

    EXPECT_FALSE(code.checkTimeCodeExist(85));
    EXPECT_TRUE(code.checkTimeCodeExist(35));
    EXPECT_TRUE(code.checkCalledAdBefore(50));
    // The mark alone is not enough: 85 is past the last second inside, 79. The last captured line
    // names 50, so this call prints nothing.
    EXPECT_FALSE(code.checkCalledAdBefore(85));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "2:nil",
                                   "2:true",
                                   "hasLoadAdBefore:true true longest [30, 90] , timecodeofUSer:50",
                               }));
}

TEST(TimeCode, EncodesOnlyItsWireFields) {
    TimeCode code = decodeTimeCode(R"({"start": 30, "end": 90, "keywords": ["a", "b"]})");
    platform::Console::Capture quiet;
    // Sets the mark, so that the encoder has a value it must leave out; the next line does the
    // same for doubleTimeCode.
    code.checkTimeCodeExist(40);
    code.doubleTimeCode = std::vector<double>{1.5};
    auto text = json::encodeText(code);
    ASSERT_TRUE(text);
    // The keys come out in alphabetical order, and the comparison is with the exact text.
    EXPECT_EQ(*text, R"({"end":90,"keywords":["a","b"],"start":30})");
}

TEST(VideoData, DecodesTheIndexingDocument) {
    auto decoded = json::decodeText<VideoData>(R"({"msg": "ok", "data": {
        "content_id": 7, "content_uuid": "u", "content_name": null,
        "timecodes": [{"start": 5, "end": 60}, {"end": 3}, {"start": 40, "keywords": null}]}})");
    ASSERT_TRUE(decoded) << decoded.error().description();
    EXPECT_EQ(decoded->msg, "ok");
    EXPECT_EQ(decoded->data.contentId, 7);
    EXPECT_FALSE(decoded->data.contentName);
    ASSERT_TRUE(decoded->data.timecodes);
    // Entries too short or without an end stay in the list; having no window is not a decoding
    // error.
    ASSERT_EQ(decoded->data.timecodes->size(), 3u);
    EXPECT_EQ((*decoded->data.timecodes)[0].timecode, (std::vector<std::int64_t>{5, 60}));
    EXPECT_FALSE((*decoded->data.timecodes)[1].start);
    EXPECT_FALSE((*decoded->data.timecodes)[2].keywords);
}

TEST(VideoData, RejectsMissingOrMistypedKeys) {
    // One wrong value deep inside, such as a fractional start or a number among the keywords,
    // fails the whole document instead of dropping that entry. Absent or null optional fields are
    // accepted, as the test above shows.
    for (const char* text : {
             R"({"data": {}})",
             R"({"msg": "ok"})",
             R"({"msg": 1, "data": {}})",
             R"({"msg": "ok", "data": {"content_id": "7"}})",
             R"({"msg": "ok", "data": {"timecodes": [{"start": 1.5}]}})",
             R"({"msg": "ok", "data": {"timecodes": [{"keywords": [1]}]}})",
             R"({"msg": "ok", "data": {"timecodes": {}}})",
         }) {
        EXPECT_FALSE(json::decodeText<VideoData>(text)) << text;
    }
}

}  // namespace
}  // namespace orbelan
