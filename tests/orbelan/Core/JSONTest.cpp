/*
 * Checks the JSON value type itself: conversion from platform and encodable values, typed
 * accessors, equality, coding, text output, shared values and the errors for malformed documents.
 * Many of the tests are tables of cases run by one loop, which prints the row's name or text on
 * failure so that it can be found. A recurring rule is that Booleans and numbers stay apart
 * through every conversion. Numbers are built from decimal text where a double would lose digits.
 */
#include "orbelan/Core/JSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json/Coding.h"
#include "platform/json/OrderedEncoder.h"

namespace orbelan {
namespace {

using platform::Decimal;

// Dereferences the parse result unchecked, so it is meant only for literals known to be valid
// decimals.
Decimal dec(std::string_view text) { return *Decimal::parse(text); }

// The price is a double so that a test can put NaN or infinity into it and make encoding fail at a
// known member.
struct JsonPlan {
    std::string name;
    std::optional<std::int64_t> seats;
    std::optional<double> price;
    template <class Coder>
    void code(Coder& c) {
        c("name", name);
        c("seats", seats);
        c("price", price);
    }
};

// Places a JSON value inside a model, so it is coded as a member and not as the whole document.
// Scalars need this, because a lone text at the top level is refused, as the last test shows.
struct Holder {
    JSON value;
    template <class Coder>
    void code(Coder& c) {
        c("value", value);
    }
};

TEST(JSONConversion, PlatformValuesBecomeTheirCase) {
    struct Case {
        const char* name;
        PlatformValue input;
        JSON expected;
    };
    // The float row matters: 0.1f widened to double is about 0.10000000149, so the expected 0.1 is
    // reached only by taking the shortest decimal of the float itself. The unsigned maximum lies
    // beyond the signed 64-bit range and must not turn negative.
    const Case cases[] = {
        {"Boolean number true", PlatformValue(true), JSON(true)},
        {"Boolean number false", PlatformValue(false), JSON(false)},
        {"integer 1 stays a number", PlatformValue(1), JSON(1)},
        {"integer 0 stays a number", PlatformValue(0), JSON(0)},
        {"unsigned maximum", PlatformValue(std::numeric_limits<std::uint64_t>::max()),
         JSON(std::numeric_limits<std::uint64_t>::max())},
        {"decimal keeps every digit", PlatformValue(dec("12345678901234567890.123456789")),
         JSON(dec("12345678901234567890.123456789"))},
        {"double by its shortest decimal", PlatformValue(0.1), JSON(dec("0.1"))},
        {"float by its shortest decimal", PlatformValue(0.1f), JSON(dec("0.1"))},
        {"tiny double rounds to zero", PlatformValue(1e-300), JSON(0)},
        {"null marker", PlatformValue::null(), JSON::null()},
        {"absent optional", PlatformValue(std::optional<std::string>()), JSON::null()},
        {"present optional is its content", PlatformValue(std::optional<std::string>("x")), JSON("x")},
        {"URL gives its absolute text", PlatformValue(*platform::URL::parse("https://ads.example/a?b=1")),
         JSON("https://ads.example/a?b=1")},
        {"text", PlatformValue("caf\xC3\xA9"), JSON("caf\xC3\xA9")},
        {"list in order", PlatformValue(PlatformValue::Array{1, "a", nullptr}), JSON(JSON::Array{1, "a", nullptr})},
        {"nested dictionary", PlatformValue(PlatformDictionary{{"a", PlatformDictionary{{"b", true}}}}),
         JSON(JSON::Object{{"a", JSON::Object{{"b", true}}}})},
        {"JSON value is itself", PlatformValue(JSON(JSON::Array{1})), JSON(JSON::Array{1})},
    };
    for (const auto& c : cases) {
        auto converted = JSON::fromPlatformValue(c.input);
        ASSERT_TRUE(converted) << c.name;
        // Comparing the kind separately makes a wrong case, such as a Boolean read as a number,
        // show up directly in the failure output.
        EXPECT_EQ(converted->kind(), c.expected.kind()) << c.name;
        EXPECT_EQ(*converted, c.expected) << c.name;
    }
}

TEST(JSONConversion, ValuesNoCaseTakesFailWithTheirPrintedForm) {
    struct Case {
        const char* name;
        PlatformValue input;
        std::string printed;
    };
    // The error names the innermost value that failed, not its container, and the first one in
    // list order: "third" is reported although "fourth" is just as unconvertible. 1e300 is finite
    // but too large and fails, whereas the tiny 1e-300 in the test above rounds to zero.
    const Case cases[] = {
        {"a date", PlatformValue::other("2026-12-14 05:00:00 +0000"), "2026-12-14 05:00:00 +0000"},
        {"dictionary keyed by integers", PlatformValue::other("[1: \"a\"]"), "[1: \"a\"]"},
        {"NaN", PlatformValue(std::nan("")), "nan"},
        {"infinity", PlatformValue(-std::numeric_limits<double>::infinity()), "-inf"},
        {"beyond the decimal range", PlatformValue(1e300), "1e+300"},
        {"third element of a list",
         PlatformValue(PlatformValue::Array{1, "two", PlatformValue::other("third"), PlatformValue::other("fourth")}),
         "third"},
        {"member of a nested dictionary",
         PlatformValue(PlatformDictionary{{"a", PlatformDictionary{{"b", PlatformValue::other("bad")}}}}), "bad"},
    };
    for (const auto& c : cases) {
        auto converted = JSON::fromPlatformValue(c.input);
        ASSERT_FALSE(converted) << c.name;
        ASSERT_NE(converted.error().ifNonJSONType(), nullptr) << c.name;
        EXPECT_EQ(converted.error().ifNonJSONType()->type, c.printed) << c.name;
    }
}

TEST(JSONConversion, TextLiteralsBecomeTextsNeverBooleans) {
    // In C++ a string literal converts to bool by a built-in conversion, which is preferred over a
    // user-defined one to std::string. Without a constructor that takes character pointers, "yes"
    // could silently become true.
    const JSON literal = "yes";
    EXPECT_TRUE(literal.isString());
    const JSON object = JSON::Object{{"k", "v"}, {"n", 1}, {"b", false}};
    EXPECT_TRUE((*object["k"]).isString());
    EXPECT_TRUE((*object["n"]).isNumber());
    EXPECT_TRUE((*object["b"]).isBool());
    EXPECT_TRUE(PlatformValue("yes").ifString() != nullptr);
}

TEST(JSONConversion, EncodableValuesConvertOnlyToObjectsAndLists) {
    auto object = JSON::fromEncodable(JsonPlan{"gold", 3, 2.5});
    ASSERT_TRUE(object);
    EXPECT_EQ(*object, (JSON(JSON::Object{{"name", "gold"}, {"seats", 3}, {"price", dec("2.5")}})));

    // Absent optionals leave no member behind, so the first element has only its name; they do not
    // become null.
    auto list = JSON::fromEncodable(std::vector<JsonPlan>{{"a", std::nullopt, std::nullopt}, {"b", 1, std::nullopt}});
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (JSON(JSON::Array{JSON::Object{{"name", "a"}}, JSON::Object{{"name", "b"}, {"seats", 1}}})));

    // Scalars end in a read error, while a member the encoder itself rejects, as below, gives a
    // coding error that carries the member's path.
    for (auto failed : {JSON::fromEncodable(std::string("lone")), JSON::fromEncodable(42), JSON::fromEncodable(true)}) {
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().as<platform::JsonReadError>(), nullptr);
    }

    auto nonFinite = JSON::fromEncodable(JsonPlan{"x", std::nullopt, std::nan("")});
    ASSERT_FALSE(nonFinite);
    ASSERT_NE(nonFinite.error().as<platform::json::CodingError>(), nullptr);
    EXPECT_EQ(nonFinite.error().as<platform::json::CodingError>()->path, "price");
}

// Nothing is converted between cases: the text "42" is not parsed as a number, true is not 1, and
// an empty list is not an empty dictionary.
TEST(JSONAccessors, EachGivesAValueOnlyForItsOwnCase) {
    const JSON number(1);
    const JSON boolean(true);
    const JSON digits("42");
    EXPECT_EQ(number.boolValue(), std::nullopt);
    EXPECT_EQ(boolean.intValue(), std::nullopt);
    EXPECT_EQ(boolean.decimalValue(), std::nullopt);
    EXPECT_EQ(digits.intValue(), std::nullopt);
    EXPECT_EQ(number.stringValue(), std::nullopt);
    EXPECT_EQ(number.arrayValue(), std::nullopt);
    EXPECT_EQ(JSON(JSON::Array{}).dictionaryValue(), std::nullopt);
    EXPECT_EQ(boolean.boolValue(), true);
    EXPECT_EQ(digits.stringValue(), "42");
    EXPECT_EQ(JSON(42).intValue(), 42);
    EXPECT_EQ(JSON(dec("2.5")).doubleValue(), 2.5);
}

TEST(JSONAccessors, NumericConversionsAreExactOrNothing) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> asInt;
        std::optional<std::uint64_t> asUInt;
        std::optional<float> asFloat;
    };
    // The rows sit on the limits. 2.0 is whole and so converts to an integer, 2.5 does not.
    // 9223372036854775807 is the signed maximum, the next number fits only unsigned, and
    // 18446744073709551616 is 2^64, one too many for both. A float may be rounded, but 1e39
    // exceeds its largest value of about 3.4e38 and gives nothing instead of infinity.
    const Case cases[] = {
        {"42", 42, 42u, 42.0f},
        {"2.0", 2, 2u, 2.0f},
        {"2.5", std::nullopt, std::nullopt, 2.5f},
        {"-1", -1, std::nullopt, -1.0f},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), 9223372036854775807u, 9.223372e18f},
        {"9223372036854775808", std::nullopt, 9223372036854775808u, 9.223372e18f},
        {"18446744073709551616", std::nullopt, std::nullopt, 1.8446744e19f},
        {"1e39", std::nullopt, std::nullopt, std::nullopt},
        {"-1e39", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const JSON value(dec(c.text));
        EXPECT_EQ(value.intValue(), c.asInt) << c.text;
        EXPECT_EQ(value.uintValue(), c.asUInt) << c.text;
        EXPECT_EQ(value.floatValue(), c.asFloat) << c.text;
        // Every row lies within the range of a double, so the C library's own parse serves as the
        // reference and the table needs no column for it.
        EXPECT_EQ(value.doubleValue(), std::strtod(c.text, nullptr)) << c.text;
    }
}

TEST(JSONAccessors, SubscriptsStayWithinTheirCase) {
    const JSON list(JSON::Array{"a", "b", "c"});
    EXPECT_EQ(list[0], JSON("a"));
    EXPECT_EQ(list[2], JSON("c"));
    // With three elements, 3 is the first index past the end. A negative index does not count back
    // from the end.
    for (std::int64_t outside : {3, 10, -1}) EXPECT_EQ(list[outside], std::nullopt) << outside;
    EXPECT_EQ(list["a"], std::nullopt);

    const JSON object(JSON::Object{{"k", nullptr}});
    // A member that holds null gives a JSON null, while a missing key gives nullopt; callers can
    // tell the two apart.
    EXPECT_EQ(object["k"], JSON::null());
    EXPECT_EQ(object["missing"], std::nullopt);
    EXPECT_EQ(object[0], std::nullopt);
}

TEST(JSONAccessors, PlatformFormKeepsBooleansApartFromNumbers) {
    const JSON value(JSON::Object{{"flag", true}, {"one", 1}, {"list", JSON::Array{false, 0}}});
    const auto form = value.dictionaryValue();
    ASSERT_TRUE(form);
    // In the platform form both true and 1 are numbers, and only this flag separates them. If it
    // were lost, the way back would turn true into 1 and the round trip below would fail.
    EXPECT_TRUE(form->at("flag").ifNumber()->isBoolean());
    EXPECT_FALSE(form->at("one").ifNumber()->isBoolean());
    const auto& list = *form->at("list").ifArray();
    EXPECT_TRUE(list[0].ifNumber()->isBoolean());
    EXPECT_FALSE(list[1].ifNumber()->isBoolean());
    // And back again: the round trip changes nothing.
    EXPECT_EQ(*JSON::fromDictionary(*form), value);
}

TEST(JSONEquality, ComparesByCase) {
    struct Case {
        const char* name;
        JSON a;
        JSON b;
        bool equal;
    };
    // Numbers compare by value, so 1.0 equals 1 and 100 equals 1e2. Texts and keys compare as
    // Unicode texts: the two spellings of an accented letter are equal, but the accent and the
    // case of a letter still count.
    const Case cases[] = {
        {"1.0 equals 1", JSON(dec("1.0")), JSON(1), true},
        {"100 equals 1e2", JSON(dec("100")), JSON(dec("1e2")), true},
        {"true differs from 1", JSON(true), JSON(1), false},
        {"false differs from 0", JSON(false), JSON(0), false},
        {"true differs from false", JSON(true), JSON(false), false},
        {"composed and decomposed e acute", JSON("\xC3\xA9"), JSON("e\xCC\x81"), true},
        {"texts differ", JSON("a"), JSON("b"), false},
        {"text differs from number", JSON("1"), JSON(1), false},
        {"null equals null", JSON::null(), JSON::null(), true},
        {"null differs from empty object", JSON::null(), JSON(JSON::Object{}), false},
        {"lists of different length", JSON(JSON::Array{1}), JSON(JSON::Array{1, 1}), false},
        {"lists compare in order", JSON(JSON::Array{1, 2}), JSON(JSON::Array{2, 1}), false},
        {"objects ignore member order", JSON(JSON::Object{{"a", 1}, {"b", "e\xCC\x81"}}),
         JSON(JSON::Object{{"b", "\xC3\xA9"}, {"a", dec("1.00")}}), true},
        {"objects with different keys", JSON(JSON::Object{{"a", 1}}), JSON(JSON::Object{{"b", 1}}), false},
        {"keys composed and decomposed", JSON(JSON::Object{{"\xC3\xA9", 1}}), JSON(JSON::Object{{"e\xCC\x81", 1}}),
         true},
        {"keys differing in ASCII case", JSON(JSON::Object{{"a", 1}}), JSON(JSON::Object{{"A", 1}}), false},
        {"accented key against its base letter", JSON(JSON::Object{{"\xC3\xA9", 1}}), JSON(JSON::Object{{"e", 1}}),
         false},
        {"empty list differs from empty object", JSON(JSON::Array{}), JSON(JSON::Object{}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        // Equality must also hold with the sides swapped, which an implementation that looks at
        // only one side's members could break.
        EXPECT_EQ(c.b == c.a, c.equal) << c.name << " (swapped)";
    }
}

TEST(JSONCoding, CodesAsOneSingleValueAndKeepsBooleansApart) {
    struct Case {
        const char* document;
        JSON::Kind kind;
    };
    // The documents are already in compact form, because the loop expects encoding to give back
    // exactly the text that was decoded.
    const Case cases[] = {
        {R"({"value":null})", JSON::Kind::null},          {R"({"value":true})", JSON::Kind::boolean},
        {R"({"value":1})", JSON::Kind::number},           {R"({"value":0})", JSON::Kind::number},
        {R"({"value":"x"})", JSON::Kind::string},         {R"({"value":[1,true]})", JSON::Kind::array},
        {R"({"value":{"a":false}})", JSON::Kind::object},
    };
    for (const auto& c : cases) {
        auto decoded = platform::json::decodeText<Holder>(c.document);
        ASSERT_TRUE(decoded) << c.document;
        EXPECT_EQ(decoded->value.kind(), c.kind) << c.document;
        auto encoded = platform::json::encodeText(*decoded);
        ASSERT_TRUE(encoded) << c.document;
        EXPECT_EQ(*encoded, c.document);
    }
}

TEST(JSONText, WritesCompactOrPrettyAndReportsEncodingFailures) {
    const JSON value(JSON::Object{{"b", JSON::Array{1, true}}, {"a", "x"}});
    // Members are written in key order, not in the order given: "b" comes first in the source and
    // "a" first in the text.
    EXPECT_EQ(value.toString(), R"({"a":"x","b":[1,true]})");
    // The pretty form indents by two spaces per level and puts a space on both sides of the colon.
    EXPECT_EQ(value.prettyPrint(), "{\n  \"a\" : \"x\",\n  \"b\" : [\n    1,\n    true\n  ]\n}");
    EXPECT_EQ(toJSONString(value), value.toString());
    EXPECT_EQ(prettyPrintJSON(JsonPlan{"p", 2, std::nullopt}), "{\n  \"name\" : \"p\",\n  \"seats\" : 2\n}");

    const JsonPlan broken{"p", std::nullopt, std::numeric_limits<double>::infinity()};
    auto checked = checkedJSONString(broken);
    ASSERT_FALSE(checked);
    // toJSONString has no way to signal failure, so it returns the error's description where the
    // JSON would be. A caller that must tell the two apart needs checkedJSONString.
    EXPECT_EQ(toJSONString(broken), checked.error().description());
    EXPECT_NE(toJSONString(broken).find("price"), std::string::npos);
}

TEST(JSONShared, WritesWhatItsTreeWritesAndAChangedCopyTakesATreeOfItsOwn) {
    // Texts to escape, a key that is not ASCII, invalid UTF-8 and exact numbers: the text made once must be
    // what writing the tree gives, compact or pretty, at the top or inside a model.
    const JSON tree(JSON::Object{{"q", "a\"b\\c\n\x01"},
                                 {"caf\xC3\xA9", JSON::Array{dec("2.50"), true, JSON()}},
                                 {"bad", std::string("x\xFFy")},
                                 {"nested", JSON::Object{{"n", dec("-12345678901234567890.5")}}}});
    // The plain tree is the reference throughout: whatever the shared value writes, converts to or
    // refuses must match what the tree gives.
    const JSON shared = JSON::shared(tree);
    EXPECT_EQ(shared, tree);
    EXPECT_EQ(shared.toString(), tree.toString());
    EXPECT_EQ(shared.prettyPrint(), tree.prettyPrint());
    // Inside a model the value is written as a member at a deeper level, which for the pretty form
    // also means a different indentation than at the top.
    EXPECT_EQ(toJSONString(Holder{shared}), toJSONString(Holder{tree}));
    EXPECT_EQ(prettyPrintJSON(Holder{shared}), prettyPrintJSON(Holder{tree}));
    EXPECT_EQ(JSON(JSON(shared).jsonValue()), tree);

    // Too deep is too deep whether the text was made before or not.
    const Holder deep{JSON::shared(JSON(JSON::Array{JSON::Array{JSON::Array{1}}}))};
    const Holder deepTree{JSON(JSON::Array{JSON::Array{JSON::Array{1}}})};
    // The holder's object and three lists make four nested containers, so limits from 1 to 5 fall
    // on both sides of that depth.
    for (std::size_t limit = 1; limit <= 5; ++limit) {
        std::string out;
        std::string outTree;
        EXPECT_EQ(bool(platform::json::appendOrderedText(deep, out, limit)),
                  bool(platform::json::appendOrderedText(deepTree, outTree, limit)))
            << limit;
        // The output is compared even when the limit was hit, so whatever was written before the
        // failure has to agree too.
        EXPECT_EQ(out, outTree) << limit;
    }

    // A copy that changes leaves the shared value and its other copies as they were.
    JSON changed = shared;
    const JSON other = shared;
    // This write must not reach the tree that shared and other still use, so the changed copy
    // needs one of its own first.
    changed.setValue(std::optional<std::string>("t"), "nested.n");
    EXPECT_EQ(changed.value<std::string>("nested.n"), "t");
    EXPECT_NE(changed.toString().find(R"("n":"t")"), std::string::npos);
    // The right side is rebuilt from the changed content. A text kept from before the write would
    // still show the old number and differ here.
    EXPECT_EQ(toJSONString(Holder{changed}), toJSONString(Holder{JSON(changed.jsonValue())}));
    EXPECT_EQ(shared.toString(), tree.toString());
    EXPECT_EQ(other.toString(), tree.toString());
    EXPECT_EQ(shared.remove("q")->toString(), tree.remove("q")->toString());
    EXPECT_EQ(shared.add(PlatformValue(std::string("v")), "k")->toString(),
              tree.add(PlatformValue(std::string("v")), "k")->toString());
    // Adding and removing return new values, so the shared one must still write its original text
    // after both.
    EXPECT_EQ(shared.toString(), tree.toString());
}

// Hostile documents end in a clear error, quickly, at the level where bytes become JSON.
TEST(JSONBadInput, HostileDocumentsFailWithAClearError) {
    // One list inside another, 100,000 deep. A reader that recursed without a depth limit could
    // run out of stack here instead of returning an error.
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    // A 1 followed by a million zeros, inside a list so that the document has a permitted top
    // level and the number alone is at fault.
    std::string longNumber = "[1" + std::string(1000000, '0') + "]";
    struct Case {
        const char* name;
        std::string bytes;
        const char* mentions;
    };
    // Each row gives a fragment of the expected description rather than the full message, so the
    // wording around it can change. In the UTF-8 row, C3 opens a two-byte sequence but 28 is no
    // continuation byte.
    const Case cases[] = {
        {"nested 100,000 deep", deep, "nested too deeply"},
        {"a number with a million digits", longNumber, "number"},
        {"an exponent of 1e999999999", R"({"value":1e999999999})", "number"},
        {"invalid UTF-8", "{\"value\":\"\xC3\x28\"}", "UTF-8"},
        {"a truncated document", R"({"value":[1,2)", ""},
        {"a lone text", R"("value")", "top level"},
    };
    for (const auto& c : cases) {
        auto decoded = platform::json::decodeText<JSON>(c.bytes);
        ASSERT_FALSE(decoded) << c.name;
        // All rows share this one error kind, so the description is what tells a reader which
        // problem was met.
        EXPECT_EQ(decoded.error().kind, platform::json::CodingError::Kind::dataCorrupted) << c.name;
        EXPECT_NE(decoded.error().description().find(c.mentions), std::string::npos)
            << c.name << ": " << decoded.error().description();
        EXPECT_FALSE(decoded.error().description().empty()) << c.name;
    }
}

}  // namespace
}  // namespace orbelan
