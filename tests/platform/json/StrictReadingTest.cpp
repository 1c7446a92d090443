#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/Coding.h"
#include "platform/json/JsonReader.h"
#include "platform/testing/JsonReadingPaths.h"
#include "platform/testing/StrictJson.h"
#include "support/ByteMutations.h"
#include "support/NotJsonTexts.h"

using namespace orbelan::platform;
using orbelan::testing::checkStrictJson;

namespace {

// A model with fields under the keys of the texts that are not JSON, in the shapes a member loop reads straight
// (texts, whole numbers) and through decoders (a list, a tree), so that their members are read, mismatched and
// passed over.
struct Probe {
    std::optional<std::string> a;
    std::optional<std::string> name;
    std::optional<std::string> id;
    std::optional<std::int64_t> x;
    std::optional<std::vector<std::string>> unknown;
    std::optional<JsonValue> i;

    template <class Coder>
    void code(Coder& c) {
        c("a", a);
        c("name", name);
        c("id", id);
        c("x", x);
        c("unknown", unknown);
        c("i", i);
    }
};

// One way of reading bytes: the reader's error, or none when it read them (a model may still refuse what was read).
struct ReadingPath {
    std::string name;
    std::function<std::optional<std::string>(std::string_view, const JsonReadOptions&)> read;
};

std::optional<std::string> messageOf(const std::optional<JsonReadError>& error) {
    if (!error) return std::nullopt;
    return error->message;
}

// Every reading path: the whole-document reader; the on-demand reader with a visit that reads the value, one that
// skips it, one that leaves it, and one that walks an object's members or an array's elements but leaves each;
// reads that start from the tape, from a walk of the text or on demand, which may start again on demand; and a
// model decoded on each of those.
std::vector<ReadingPath> everyPath() {
    using orbelan::testing::JsonFirstRead;
    using orbelan::testing::JsonVisit;
    std::vector<ReadingPath> paths;
    paths.push_back({"readJson", [](std::string_view bytes, const JsonReadOptions& options) {
                         auto value = readJson(bytes, options);
                         return value ? std::nullopt : std::optional<std::string>(value.error().message);
                     }});
    for (const JsonVisit& v : orbelan::testing::kJsonVisits) {
        paths.push_back({std::string("on demand, ") + v.name,
                         [visit = v.visit](std::string_view bytes, const JsonReadOptions& options) {
                             return messageOf(readJsonDocument(bytes, options, visit));
                         }});
    }
    for (const JsonFirstRead& first : orbelan::testing::kJsonFirstReads) {
        paths.push_back(
            {std::string(first.name) + ", read", [first](std::string_view bytes, const JsonReadOptions& options) {
                 return messageOf(readJsonDocument(bytes, bytes.size(), first.options(options),
                                                   orbelan::testing::kJsonVisits[0].visit, [] {}));
             }});
        paths.push_back(
            {std::string(first.name) + ", a model", [first](std::string_view bytes, const JsonReadOptions& read) {
                 json::DecodeOptions options;
                 options.read = first.options(read);
                 auto decoded = json::decodeText<Probe>(bytes, options);
                 constexpr std::string_view kNotJson = "The given data was not valid JSON: ";
                 if (decoded || !decoded.error().message.starts_with(kNotJson)) return std::optional<std::string>();
                 EXPECT_EQ(decoded.error().kind, json::CodingError::Kind::dataCorrupted);
                 return std::optional<std::string>(decoded.error().message.substr(kNotJson.size()));
             }});
    }
    return paths;
}

}  // namespace

TEST(StrictJson, RecognisesTheStandardAndMeasuresWhatLimitsJudge) {
    struct Case {
        std::string_view text;
        bool valid;
        std::size_t depth = 0;
        std::int64_t largestOrder = orbelan::testing::StrictJsonVerdict::kNoNumber;
    };
    const Case cases[] = {
        {" {\"a\" : [1, {\"b\": null}], \"c\": \"\\ud83d\\ude00 \xC3\xA9\"}\t\r\n", true, 3, 0},
        {"[0, -0.0, 1e2, 0.05, 12.5E-3, -987e+1]", true, 1, 3},
        {"\"text\"", true, 0},
        {"1.5e164", true, 0, 164},
        {"[[[]]]", true, 3},
        {"", false},
        {"{\"a\":\"b\":}}", false},
        {"[1,]", false},
        {"[01]", false},
        {"[1.]", false},
        {"[-]", false},
        {"[.5]", false},
        {"[+1]", false},
        {"[tru]", false},
        {"[nulll]", false},
        {"[\"\\q\"]", false},
        {"[\"\\ud800\"]", false},
        {"[\"\\udc00\"]", false},
        {"[\"\t\"]", false},
        {"[\"\xC0\xAF\"]", false},
        {"[\"\xED\xA0\x80\"]", false},
        {"{\"a\" 1}", false},
        {"{1:2}", false},
        {"[1] [2]", false},
        {"\xEF\xBB\xBF[]", false},
    };
    for (const Case& c : cases) {
        const auto verdict = checkStrictJson(c.text);
        EXPECT_EQ(verdict.valid, c.valid) << c.text << ": " << verdict.fault;
        if (!c.valid) continue;
        EXPECT_EQ(verdict.depth, c.depth) << c.text;
        EXPECT_EQ(verdict.largestOrder, c.largestOrder) << c.text;
        EXPECT_EQ(verdict.scalarRoot, c.text.find_first_of("[{") == std::string_view::npos) << c.text;
    }
}

TEST(JsonReader, RefusesOnEveryPathWhatIsNotJson) {
    const std::vector<ReadingPath> paths = everyPath();
    for (const auto& row : orbelan::testsupport::kNotJsonTexts) {
        ASSERT_FALSE(checkStrictJson(row.text).valid) << row.text;
        JsonReadOptions options;
        options.allowFragments = row.fragment;
        for (const ReadingPath& path : paths) {
            const std::optional<std::string> error = path.read(row.text, options);
            ASSERT_TRUE(error.has_value()) << path.name << " read " << row.text << " (" << row.how << ")";
            EXPECT_FALSE(error->empty()) << path.name << ": " << row.text;
        }
    }
}

TEST(JsonReader, ReadsJsonOnEveryPathWhateverTheVisitTakes) {
    struct Case {
        std::string_view text;
        bool fragment = false;
    };
    const Case cases[] = {
        {"{}"},
        {" [ ] "},
        {R"({"a":"b","c":[1,"d:",{"e":null}],"f":{"g":"h"}})"},
        {R"(["a",{"b":"c"},[true,false],-1.5e3,"\"\\"])"},
        {R"("text")", true},
        {" 12.5 ", true},
        {"true", true},
        {"false ", true},
        {"null", true},
        {"null ", true},
    };
    const std::vector<ReadingPath> paths = everyPath();
    for (const Case& c : cases) {
        JsonReadOptions options;
        options.allowFragments = c.fragment;
        for (const ReadingPath& path : paths) {
            const std::optional<std::string> error = path.read(c.text, options);
            EXPECT_FALSE(error.has_value()) << path.name << " refused " << c.text << ": " << *error;
        }
    }
}

TEST(JsonReader, EveryPathReadsWhatAStrictReaderReadsAndNothingElse) {
    // Seeds and byte-level mutations of them, held to the strict reader: texts within members and elements followed
    // by a colon or another value, literals, numbers and escapes cut short, brackets that do not match.
    const std::string seeds[] = {
        R"({"a":"b","c":{"d":"e","f":["g","h"]},"i":[1,"j"]})",
        R"(["k",{"l":"m"},["n"],"o",true,null,-0.5])",
        R"({"p":{"q":{"r":"s"}},"t":"\u00e9\n","u":[[],{}]})",
    };
    const std::vector<ReadingPath> paths = everyPath();
    std::mt19937 random(81);
    int refused = 0;
    int read = 0;
    for (const std::string& seed : seeds) {
        for (int round = 0; round < 300; ++round) {
            const std::string bytes = orbelan::testsupport::mutatedBytes(seed, round, random);
            const auto verdict = checkStrictJson(bytes);
            // Within the reader's limits: shallow, and numbers of mutated digits far inside the decimal range.
            if (verdict.valid && verdict.largestOrder >= 100) continue;
            JsonReadOptions options;
            options.allowFragments = true;
            for (const ReadingPath& path : paths) {
                const std::optional<std::string> error = path.read(bytes, options);
                ASSERT_EQ(error.has_value(), !verdict.valid)
                    << path.name << ": " << bytes << " (" << (error ? *error : verdict.fault) << ")";
            }
            (verdict.valid ? read : refused) += 1;
        }
    }
    EXPECT_GT(read, 50);  // both JSON and what is not JSON are compared
    EXPECT_GT(refused, 500);
}
