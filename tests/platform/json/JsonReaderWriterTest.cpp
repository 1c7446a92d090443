#include "platform/json/JsonReader.h"
#include "platform/json/JsonWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    struct Case {
        std::string input;
        const char* message;
    };
    const Case cases[] = {
        {std::string(100'000, '[') + std::string(100'000, ']'), "document nested too deeply"},
        {"[\"\xff\xfe\"]", "invalid UTF-8"},
        {"{\"a\": [1, 2", ""},
        {"[1e999999999]", "number out of range"},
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
    EXPECT_EQ(writeJson(JsonValue(std::string("a\xff" "b"))), "\"a\xEF\xBF\xBD" "b\"");
    EXPECT_EQ(writeJson(JsonValue(std::string("\xe2\x82\xac"))), "\"\xe2\x82\xac\"");
    JsonValue::Object object{{"b", JsonValue(JsonValue::Array{1, "x"})}, {"a", JsonValue()}};
    EXPECT_EQ(writeJson(JsonValue(object), JsonWriteOptions{true}), "{\n  \"a\" : null,\n  \"b\" : [\n    1,\n    \"x\"\n  ]\n}");
}

TEST(JsonWriter, FindsTheByteToEscapeWhereverItStandsInALongText) {
    // Long runs are scanned several bytes at a time: a byte that needs escaping must be caught at every
    // offset, next to plain bytes on both sides, and the byte just below or above each class stays plain.
    struct Case {
        std::string byte;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"\"", "\\\""},     {"\\", "\\\\"},       {"\n", "\\n"},           {std::string(1, '\0'), "\\u0000"},
        {"\x1f", "\\u001f"}, {"\x7f", "\\u007f"},     {"\xff", "\xEF\xBF\xBD"}, {"\xC3\xA9", "\xC3\xA9"},
        {" ", " "},             {"!", "!"},                 {"#", "#"},                 {"[", "["},
        {"]", "]"},             {"~", "~"},
    };
    for (const Case& c : cases) {
        for (std::size_t at = 0; at <= 24; ++at) {
            const std::string before(at, 'a');
            const std::string after(24 - at, 'z');
            SCOPED_TRACE(::testing::Message() << "byte " << static_cast<int>(static_cast<unsigned char>(c.byte[0]))
                                              << " at " << at);
            std::string out;
            appendJsonString(out, before + c.byte + after);
            EXPECT_EQ(out, "\"" + before + c.written + after + "\"");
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
    EXPECT_FALSE(readJson("{\"raw\":\"a\x01" "b\"}").hasValue());
}
