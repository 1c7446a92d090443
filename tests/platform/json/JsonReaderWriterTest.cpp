#include "platform/json/JsonReader.h"
#include "platform/json/JsonTapeSwitch.h"
#include "platform/json/JsonWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/ByteMutations.h"

using namespace orbelan::platform;

TEST(JsonReader, ReadsDocumentsExactly) {
    auto value = readJson(R"({"a":[1,2.50,true,null,"x\u00e9"],"b":{"c":12345678901234567890123456789012345678}})");
    ASSERT_TRUE(value.hasValue()) << value.error().message;
    EXPECT_EQ(writeJson(*value), R"({"a":[1,2.5,true,null,"xé"],"b":{"c":12345678901234567890123456789012345678}})");
    const JsonValue& array = (*value->find("a"));
    EXPECT_TRUE((*array.ifArray())[2].ifBool());
    EXPECT_FALSE((*array.ifArray())[2].ifNumber());
}

TEST(JsonReader, RejectsBadInputWithClearErrors) {
    constexpr const char* kBadEscape =
        "invalid escape in a text (an unknown escape, \\u without four hex digits, or a lone UTF-16 surrogate, which "
        "UTF-8 cannot hold)";
    struct Case {
        std::string input;
        const char* message;
    };
    const Case cases[] = {
        {std::string(100'000, '[') + std::string(100'000, ']'), "document nested too deeply"},
        {"[\"\xff\xfe\"]", "invalid UTF-8"},
        {"{\"a\": [1, 2", ""},
        {"[1e999999999]", "number out of range"},
        {R"(["\ud800"])", kBadEscape},
        {R"(["\udc00\ud800"])", kBadEscape},
        {R"(["\u12x4"])", kBadEscape},
        {R"(["\q"])", kBadEscape},
        {"\"text\"", "top level must be an object or an array"},
        {"42", "top level must be an object or an array"},
        {"[1] [2]", ""},
        {"", ""},
        {"{\"a\":01}", ""},
    };
    for (const auto& c : cases) {
        auto value = readJson(c.input);
        ASSERT_FALSE(value.hasValue()) << c.input.substr(0, 40);
        if (*c.message) {
            EXPECT_EQ(value.error().message, c.message) << c.input.substr(0, 40);
        }
        EXPECT_FALSE(value.error().message.empty());
    }
}

TEST(JsonReader, FragmentsOnlyWhenAllowed) {
    JsonReadOptions options;
    options.allowFragments = true;
    auto text = readJson("\"a\"", options);
    ASSERT_TRUE(text.hasValue());
    EXPECT_EQ(*text, JsonValue("a"));
    auto number = readJson(" 7 ", options);
    ASSERT_TRUE(number.hasValue());
    EXPECT_EQ(*number, JsonValue(7));
}

TEST(JsonReader, DepthLimitIsExactAndDuplicatesKeepTheLast) {
    JsonReadOptions options;
    options.maxDepth = 3;
    EXPECT_TRUE(readJson("[[[1]]]", options).hasValue());
    EXPECT_FALSE(readJson("[[[[1]]]]", options).hasValue());
    auto value = readJson(R"({"k":1,"k":2})");
    ASSERT_TRUE(value.hasValue());
    EXPECT_EQ(*value->find("k"), JsonValue(2));
}

TEST(JsonWriter, EscapesControlsAndInvalidUtf8) {
    EXPECT_EQ(writeJson(JsonValue(std::string("q\"b\\n\n\t\x01\x7f/"))), R"("q\"b\\n\n\t\u0001\u007f/")");
    EXPECT_EQ(writeJson(JsonValue(std::string("a\xff"
                                              "b"))),
              "\"a\xEF\xBF\xBD"
              "b\"");
    EXPECT_EQ(writeJson(JsonValue(std::string("\xe2\x82\xac"))), "\"\xe2\x82\xac\"");
    JsonValue::Object object{{"b", JsonValue(JsonValue::Array{1, "x"})}, {"a", JsonValue()}};
    EXPECT_EQ(writeJson(JsonValue(object), JsonWriteOptions{true}),
              "{\n  \"a\" : null,\n  \"b\" : [\n    1,\n    \"x\"\n  ]\n}");
}

TEST(JsonWriter, FindsTheByteToEscapeWhereverItStandsInALongText) {
    // Long runs are scanned several bytes at a time: a byte that needs escaping must be caught at every
    // offset, next to plain bytes on both sides, and the byte just below or above each class stays plain.
    struct Case {
        std::string byte;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"\n", "\\n"},
        {std::string(1, '\0'), "\\u0000"},
        {"\x1f", "\\u001f"},
        {"\x7f", "\\u007f"},
        {"\xff", "\xEF\xBF\xBD"},
        {"\xC3\xA9", "\xC3\xA9"},
        {" ", " "},
        {"!", "!"},
        {"#", "#"},
        {"[", "["},
        {"]", "]"},
        {"~", "~"},
    };
    for (const Case& c : cases) {
        for (std::size_t at = 0; at <= 24; ++at) {
            const std::string before(at, 'a');
            const std::string after(24 - at, 'z');
            SCOPED_TRACE(::testing::Message()
                         << "byte " << static_cast<int>(static_cast<unsigned char>(c.byte[0])) << " at " << at);
            std::string out;
            appendJsonString(out, before + c.byte + after);
            EXPECT_EQ(out, "\"" + before + c.written + after + "\"");
        }
    }
}

TEST(JsonWriter, FindsTheByteToEscapeInTextsOfEveryShortLength) {
    // Texts up to a few words long are checked whole, in words that may overlap: a byte needing escapes
    // must be caught at every offset of every length, and texts with none come out as they stand.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"", "\\\""},           {"\\", "\\\\"}, {"\t", "\\t"},       {std::string(1, '\0'), "\\u0000"},
        {"\x1f", "\\u001f"},      {" ", " "},     {"\x7f", "\\u007f"}, {"\x80", "\xEF\xBF\xBD"},
        {"\xC3\xA9", "\xC3\xA9"}, {"~", "~"},
    };
    for (std::size_t length : {60, 61, 62, 63, 64, 200}) {
        const std::string plain(length, 'p');
        std::string out = "x";
        appendJsonString(out, plain);
        EXPECT_EQ(out, "x\"" + plain + "\"") << length;
    }
    for (std::size_t length = 0; length <= 20; ++length) {
        const std::string plain(length, 'p');
        std::string out = "x";
        appendJsonString(out, plain);
        EXPECT_EQ(out, "x\"" + plain + "\"");
        for (const auto& [byte, written] : cases) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text = plain;
                text.replace(at, 1, byte);
                std::string expected = plain;
                expected.replace(at, 1, written);
                SCOPED_TRACE(::testing::Message()
                             << "length " << length << " byte " << static_cast<int>(static_cast<unsigned char>(byte[0]))
                             << " at " << at);
                out.clear();
                appendJsonString(out, text);
                EXPECT_EQ(out, "\"" + expected + "\"");
            }
        }
    }
}

TEST(JsonValue, BooleansAndTextsNeverBecomeOtherKinds) {
    EXPECT_EQ(JsonValue("text").kind(), JsonValue::Kind::string);
    EXPECT_EQ(JsonValue(true).kind(), JsonValue::Kind::boolean);
    EXPECT_EQ(JsonValue(1).kind(), JsonValue::Kind::number);
    EXPECT_NE(JsonValue(true), JsonValue(1));
    EXPECT_EQ(JsonValue(*Decimal::parse("1.0")), JsonValue(1));
}

TEST(JsonObject, KeysAreOneWhenCanonicallyEquivalentAndSortInByteOrderWhenASCII) {
    // The same key written composed, then decomposed: one member, the last one read.
    auto read = readJson("{\"\xC3\xA9\":1,\"b\":0,\"e\xCC\x81\":2,\"B\":3,\"a\":4}");
    ASSERT_TRUE(read.hasValue()) << read.error().message;
    const JsonValue::Object& object = *read->ifObject();
    EXPECT_EQ(object.size(), 4u);
    EXPECT_EQ(object.at("e\xCC\x81"), JsonValue(2));
    EXPECT_EQ(object.at("\xC3\xA9"), JsonValue(2));
    EXPECT_EQ(writeJson(*read), "{\"B\":3,\"a\":4,\"b\":0,\"e\xCC\x81\":2}");

    JsonValue::Object built{{"z", 1}, {"a", 2}, {"z", 3}};  // as in a map, the first of a key stays
    EXPECT_EQ(writeJson(JsonValue(built)), R"({"a":2,"z":1})");
    built.insert_or_assign("m", JsonValue("x"));
    built["a"] = JsonValue(true);
    EXPECT_EQ(built.erase("z"), 1u);
    EXPECT_EQ(built.erase("missing"), 0u);
    EXPECT_EQ(writeJson(JsonValue(built)), R"({"a":true,"m":"x"})");
}

TEST(JsonReader, TextsWithAndWithoutEscapesReadTheSame) {
    auto value = readJson(R"({"plain":"caf\u00e9 \"q\" \\ /","k\u0065y":"tab\tend"})");
    ASSERT_TRUE(value.hasValue()) << value.error().message;
    EXPECT_EQ(*value->find("plain")->ifString(), "caf\xC3\xA9 \"q\" \\ /");
    EXPECT_EQ(*value->find("key")->ifString(), "tab\tend");
    EXPECT_FALSE(readJson(R"({"bad":"\q"})").hasValue());
    EXPECT_FALSE(readJson("{\"raw\":\"a\x01"
                          "b\"}")
                     .hasValue());
}

TEST(JsonObject, KeysSortByBytesWhenTheyShareLongPrefixesOrEndEarly) {
    struct Case {
        const char* input;
        const char* written;
    };
    const Case cases[] = {
        {R"({"abcdefghZ":1,"abcdefghA":2,"abcdefgh":3,"abc":4,"ab":5})",
         R"({"ab":5,"abc":4,"abcdefgh":3,"abcdefghA":2,"abcdefghZ":1})"},
        {R"({"b":1,"a\u0000":2,"a":3})", R"({"a":3,"a\u0000":2,"b":1})"},
        {R"({"z":1,"é":2,"Z":3,"abcdefgh1":4,"abcdefgh0":5,"z":6})",
         R"({"Z":3,"abcdefgh0":5,"abcdefgh1":4,"z":6,"é":2})"},
        {R"({"a":1,"b":2,"c":3})", R"({"a":1,"b":2,"c":3})"},
        {R"({"a":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
    };
    for (const auto& c : cases) {
        auto value = readJson(c.input);
        ASSERT_TRUE(value.hasValue()) << c.input << ": " << value.error().message;
        EXPECT_EQ(writeJson(*value), c.written) << c.input;
        for (const auto& [key, member] : *value->ifObject()) EXPECT_EQ(value->find(key), &member) << key.view();
    }
}

TEST(JsonValue, TakesOverItsOwnChild) {
    auto value = readJson(R"({"a":{"b":["deep text that is longer than a short string"]}})");
    ASSERT_TRUE(value.hasValue());
    JsonValue tree = *value;
    tree = std::move(*tree.find("a"));
    tree = std::move(*tree.find("b"));
    tree = (*tree.ifArray())[0];
    EXPECT_EQ(tree, JsonValue("deep text that is longer than a short string"));
    JsonValue copy = tree;
    const JsonValue& same = copy;
    copy = same;
    EXPECT_EQ(copy, tree);
}

TEST(JsonReader, EveryNumberKeepsItsExactDecimalWhereverItStands) {
    // Numbers after texts and keys holding brackets, colons and commas, in nested and empty containers,
    // so that a number is always read from its own text.
    struct Case {
        const char* input;
        const char* written;
    };
    const Case cases[] = {
        {"[0.30000000000000001,1.0,-0,0.0,1e5,1E-3,2.50e+1]", "[0.30000000000000001,1,0,0,100000,0.001,25]"},
        {"[18446744073709551615,-9223372036854775808,9223372036854775807,100]",
         "[18446744073709551615,-9223372036854775808,9223372036854775807,100]"},
        {"[123456789012345678901234567890.5,1e-200]", "[123456789012345678901234567890.5,0]"},
        {R"({"a:,b":"1,2:3]}","n":[{"x":[]},{},[[]],"\"]",0.1],"z":{"":-2.5e-3}})",
         R"({"a:,b":"1,2:3]}","n":[{"x":[]},{},[[]],"\"]",0.1],"z":{"":-0.0025}})"},
        {"{ \"k\\u0041\" : [ 1.5 , \"\\\\,\" , 2.25 ] , \"e\" : 7.125 }", R"({"e":7.125,"kA":[1.5,"\\,",2.25]})"},
        // A member whose key comes again is passed over, numbers and all, and the last one stays.
        {R"({"a":{"x":[1.5,{"y":2.5}]},"b":0.5,"a":3.5,"c":[{"c":1,"c":[0.25]}]})",
         R"({"a":3.5,"b":0.5,"c":[{"c":[0.25]}]})"},
    };
    for (const auto& c : cases) {
        auto value = readJson(c.input);
        ASSERT_TRUE(value.hasValue()) << c.input << ": " << value.error().message;
        EXPECT_EQ(writeJson(*value), c.written) << c.input;
    }
    // Numbers with a point and up to nineteen digits are read from their digits, longer ones and those with
    // an exponent through Decimal::parse: both give the same canonical decimal.
    const char* const texts[] = {"0.25",
                                 "-0.0",
                                 "-0.000",
                                 "100.00",
                                 "-3.140",
                                 "0.0000000000000000001",
                                 "9999999999999999999.0",
                                 "999999999999999999.9",
                                 "1234567890123456789.5",
                                 "0.1000000000000000000",
                                 "-12345678901234567.89",
                                 "7.0e0",
                                 "10.10"};
    for (const char* text : texts) {
        auto value = readJson(std::string("[") + text + "]");
        ASSERT_TRUE(value.hasValue()) << text;
        const auto number = (*value->ifArray())[0].ifNumber();
        ASSERT_TRUE(number.has_value()) << text;
        EXPECT_EQ(*number, *Decimal::parse(text)) << text;
        EXPECT_EQ(number->isNegative(), Decimal::parse(text)->isNegative()) << text;
        EXPECT_EQ(writeJson(*value), "[" + Decimal::parse(text)->toString() + "]") << text;
    }
    auto exact = readJson("[0.30000000000000001]");
    ASSERT_TRUE(exact.hasValue());
    EXPECT_EQ((*exact->ifArray())[0], JsonValue(*Decimal::parse("0.30000000000000001")));
    EXPECT_NE((*exact->ifArray())[0], JsonValue(*Decimal::parse("0.3")));
}

// What the on-demand reader, which model decoding uses, makes of the bytes as a tree.
Expected<JsonValue, JsonReadError> readOnDemand(std::string_view bytes, const JsonReadOptions& options) {
    JsonValue tree;
    auto error = readJsonDocument(bytes, options, [&](JsonInput& root) { root.readTree(tree); });
    if (error) return Unexpected(std::move(*error));
    return tree;
}

TEST(JsonReader, RecordsOfOneShapeAndOfManyShapesReadAlike) {
    const std::string records = R"([{"b":1,"a":2},{"b":3,"a":4},{"a":5,"b":6},{"b":7,"b":8},{"b":9,"a":0},)"
                                R"({"c":1},{"d":1},{"e":1},{"f":1},{"b":1,"a":2,"é":3,"e\u0301":4}])";
    const char* written = R"([{"a":2,"b":1},{"a":4,"b":3},{"a":5,"b":6},{"b":8},{"a":0,"b":9},)"
                          "{\"c\":1},{\"d\":1},{\"e\":1},{\"f\":1},{\"a\":2,\"b\":1,\"e\xCC\x81\":4}]";
    for (int round = 0; round < 2; ++round) {  // the second read starts with what the first one learned
        auto value = readJson(records);
        ASSERT_TRUE(value.hasValue()) << value.error().message;
        EXPECT_EQ(writeJson(*value), written);
    }
    // Objects with the count and first key of a shape met before but other later keys: the members read
    // before the key that differs move to their own places, or are dropped when their key comes again.
    const std::string guessed =
        R"([{"b":1,"a":{"x":[1,2]},"c":3},{"b":2,"a":{"y":4},"d":5},{"b":3,"a":[6],"b":7},{"b":8,"z":"long text, not inline","a":9},)"
        R"({"b":10,"e\u0301":11,"c":12},{"b":13,"e\u0301":14,"\u00e9":15},{"b":16,"a":17,"c":18},)"
        R"({"b":19,"a key longer than a node":20},{"b":21,"a key longer than a node":22}])";
    const char* guessedWritten =
        R"([{"a":{"x":[1,2]},"b":1,"c":3},{"a":{"y":4},"b":2,"d":5},{"a":[6],"b":7},{"a":9,"b":8,"z":"long text, not inline"},)"
        "{\"b\":10,\"c\":12,\"e\xCC\x81\":11},{\"b\":13,\"\xC3\xA9\":15},{\"a\":17,\"b\":16,\"c\":18},"
        R"({"a key longer than a node":20,"b":19},{"a key longer than a node":22,"b":21}])";
    for (int round = 0; round < 2; ++round) {
        auto value = readJson(guessed);
        ASSERT_TRUE(value.hasValue()) << value.error().message;
        EXPECT_EQ(writeJson(*value), guessedWritten);
        EXPECT_EQ(*value, *readOnDemand(guessed, JsonReadOptions{}));
    }
    auto other = readJson(R"([{"a":1,"b":2},{"b":3,"a":4}])");
    ASSERT_TRUE(other.hasValue());
    EXPECT_EQ(writeJson(*other), R"([{"a":1,"b":2},{"a":4,"b":3}])");
}

TEST(JsonReader, WholeDocumentsReadAsTheOnDemandReaderReadsThem) {
    // Seeds and, from each, byte-level mutations: both readers accept the same documents with the same
    // values (keys spelled alike) and refuse the others with the same message.
    const std::string seeds[] = {
        R"({"a":[1,-2.50,true,null,"x\u00e9"],"b":{"c":12345678901234567890123456789012345678,"d":1e-3}})",
        R"([{"k":"v","n":0.1},{"k":"w","n":-7},{"n":3,"k":"z"},[[],{}],"\"]"])",
        R"({"z":{"y":{"x":[18446744073709551615,9.5e2]}},"z":false,"e\u0301":1,"\u00e9":2})",
    };
    std::mt19937 random(7);
    JsonReadOptions options;
    options.maxDepth = 4;
    int compared = 0;
    int accepted = 0;
    for (const std::string& seed : seeds) {
        for (int round = 0; round < 400; ++round) {
            const std::string bytes = orbelan::testsupport::mutatedBytes(seed, round, random);
            for (bool fragments : {false, true}) {
                options.allowFragments = fragments;
                auto whole = readJson(bytes, options);
                auto onDemand = readOnDemand(bytes, options);
                ASSERT_EQ(whole.hasValue(), onDemand.hasValue()) << bytes;
                if (whole.hasValue()) {
                    ++accepted;
                    EXPECT_EQ(*whole, *onDemand) << bytes;
                    EXPECT_EQ(writeJson(*whole), writeJson(*onDemand)) << bytes;
                } else {
                    EXPECT_EQ(whole.error().message, onDemand.error().message) << bytes;
                }
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 2400);
    EXPECT_GT(accepted, 200);  // both paths are compared, accepted documents and refused ones
    EXPECT_LT(accepted, 2000);
}

TEST(JsonReader, AReadFromTheTapeStartsAgainOnDemandOnlyWhenTheTapeCannotTakeTheDocument) {
    // A document the tape takes as it is is visited once; one that only the on-demand reader judges (a
    // number beyond the decimal range, nesting past the limit, a fault, a fragment) ends as that reader
    // ends it, with visit started afresh at most once.
    if (!ORBELAN_JSON_TAPE) GTEST_SKIP() << "built without the tape path";
    struct Case {
        std::string input;
        bool startsAgain;
    };
    const Case cases[] = {
        {R"({"a":[1,-2.5,true,null,"x\u00e9",{"b":18446744073709551615}]})", false},
        {R"([{"k":"v"},{"k":"w","k":1e-3}])", false},
        {R"({"a":1e200})", true},              // a double, but beyond the decimal range
        {R"({"skipped":[[[[[1]]]]]})", true},  // deeper than the limit below, within the parser's
        {R"({"a":1e999})", false},             // refused by the tape's parser before any visit
        {R"({"a":[1,2})", false},
        {R"("text")", false},
        {"", false},
    };
    JsonReadOptions options;
    options.maxDepth = 5;
    options.allowFragments = true;
    for (const Case& c : cases) {
        int visits = 0;
        int restarts = 0;
        JsonValue tree;
        auto error = readJsonDocument(
            c.input, c.input.size(), options,
            [&](JsonInput& root) {
                ++visits;
                EXPECT_EQ(restarts, visits - 1) << c.input;
                root.readTree(tree);
            },
            [&] { ++restarts; });
        EXPECT_EQ(restarts, c.startsAgain ? 1 : 0) << c.input;
        EXPECT_LE(visits, restarts + 1) << c.input;
        auto onDemand = readOnDemand(c.input, options);
        ASSERT_EQ(error.has_value(), !onDemand.hasValue()) << c.input;
        if (error) {
            EXPECT_EQ(error->message, onDemand.error().message) << c.input;
        } else {
            EXPECT_EQ(writeJson(tree), writeJson(*onDemand)) << c.input;
        }
    }
}

namespace {

struct WalkedRead {
    std::optional<JsonReadError> error;
    JsonValue tree;
    int visits = 0;
    int restarts = 0;
};

// Reads bytes as a tree by walking their text first, from a buffer of exactly their size (nothing after
// the document may be read), starting again on demand when the walk cannot take them.
WalkedRead readByWalking(const std::string& bytes, JsonReadOptions options) {
    options.tapeLimit = 0;
    const std::unique_ptr<char[]> exact(new char[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const std::string_view text(exact.get(), bytes.size());
    WalkedRead read;
    read.error = readJsonDocument(
        text, text.size(), options,
        [&](JsonInput& root) {
            ++read.visits;
            root.readTree(read.tree);
        },
        [&] {
            ++read.restarts;
            read.tree = JsonValue();
        });
    return read;
}

}  // namespace

TEST(JsonReader, AWalkOfTheTextReadsAsTheOnDemandReaderReadsIt) {
    // Seeds that reach every branch of the walk (escapes of every kind, surrogate pairs, texts of UTF-8
    // of every length and across the eight-byte words it is scanned in, blanks of every kind, every kind of
    // number and literal) and byte-level mutations of them: the same values or the same message.
    const std::string seeds[] = {
        R"({"k\u00e9y":"a\"b\\c\/d\b\f\n\r\t","s":"\ud83d\ude00 é€😀 \u20ac","long":"abcdefghijklmnopqrstuvwxyz012345","":""})",
        " \n\t{ \"a\" :\r\n [ 1 , -0.5e+3 , true , false , null , { } , [ ] ] , \"b\" : \"x\" } \n ",
        R"([0,-0,1.0,1E5,2e-5,-12345678901234567890,123456789012345678,0.1e-300,9223372036854775807,-9223372036854775808])",
        R"({"a":{"b":{"c":[{"d":"\u0000"},"é\u00e9e\u0301"]}},"a":[[[]]],"z":"0123456\u00e9"})",
    };
    std::mt19937 random(13);
    int compared = 0;
    int accepted = 0;
    for (const std::string& seed : seeds) {
        for (int round = 0; round < 400; ++round) {
            const std::string bytes = orbelan::testsupport::mutatedBytes(seed, round, random);
            for (std::size_t depth : {std::size_t{3}, std::size_t{512}}) {
                JsonReadOptions options;
                options.maxDepth = depth;
                const WalkedRead walked = readByWalking(bytes, options);
                auto onDemand = readOnDemand(bytes, options);
                ASSERT_EQ(walked.error.has_value(), !onDemand.hasValue()) << bytes;
                EXPECT_LE(walked.visits, walked.restarts + 1) << bytes;
                EXPECT_LE(walked.restarts, 1) << bytes;
                if (walked.error) {
                    EXPECT_EQ(walked.error->message, onDemand.error().message) << bytes;
                } else {
                    ++accepted;
                    EXPECT_EQ(writeJson(walked.tree), writeJson(*onDemand)) << bytes;
                }
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 3200);
    EXPECT_GT(accepted, 300);  // accepted documents and refused ones are both compared
    EXPECT_LT(accepted, 3000);
}

TEST(JsonReader, AWalkOfTheTextStartsAgainOnDemandOnlyWhenItCannotTakeTheDocument) {
    // The walk takes a valid document at once; anything it does not take exactly as the on-demand reader
    // does ends as that reader ends it, with visit started afresh once, and a document that is no object
    // or array goes to that reader before any visit.
    struct Case {
        std::string input;
        bool startsAgain;
    };
    const Case cases[] = {
        {R"({"a":[1,-2.5,true,null,"x\u00e9\ud83d\ude00",{"b":18446744073709551615}]})", false},
        {"{\"a\":\"\xF0\x9F\x98\x80\"} \n", false},
        {R"({"a":1e200})", true},                // beyond the decimal range
        {R"({"skipped":[[[[[1]]]]]})", true},    // deeper than the limit below
        {R"({"a":"\ud800"})", true},             // a lone surrogate
        {R"({"a":"\uD83D\u0041"})", true},       // a high surrogate without its low one
        {"{\"a\":\"\xED\xA0\x80\"}", true},      // a surrogate in UTF-8
        {"{\"a\":\"\xC0\xAF\"}", true},          // an overlong form
        {"{\"a\":\"\xF4\x90\x80\x80\"}", true},  // past U+10FFFF
        {"{\"a\":\"x\ty\"}", true},              // a control character in a text
        {R"({"a":[1,2})", true},
        {R"({"a":tru})", true},
        {R"({"a":nulls})", true},
        {R"({"a":-})", true},
        {R"({"a":1.})", true},
        {R"({"a":"x"} x)", true},
        {R"({"a" "x"})", true},
        {R"({"a":1,})", true},
        {"{\"a\":\"abcdefghij", true},  // a text that runs to the end
        {R"("text")", false},
        {"  ", false},
    };
    JsonReadOptions options;
    options.maxDepth = 5;
    for (const Case& c : cases) {
        const WalkedRead walked = readByWalking(c.input, options);
        auto onDemand = readOnDemand(c.input, options);
        EXPECT_EQ(walked.restarts, c.startsAgain ? 1 : 0) << c.input;
        EXPECT_LE(walked.visits, walked.restarts + 1) << c.input;
        ASSERT_EQ(walked.error.has_value(), !onDemand.hasValue()) << c.input;
        if (walked.error) {
            EXPECT_EQ(walked.error->message, onDemand.error().message) << c.input;
        } else {
            EXPECT_EQ(writeJson(walked.tree), writeJson(*onDemand)) << c.input;
        }
    }
}
