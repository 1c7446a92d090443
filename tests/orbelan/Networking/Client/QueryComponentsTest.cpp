/*
 * Checks how queryComponents flattens a key and a JSON value into percent-encoded pairs, and how
 * queryPairText joins the pairs of a whole object. Each case runs once per character set, since
 * the set decides which characters a value may keep raw.
 */
#include "orbelan/Networking/Client/QueryComponents.h"

#include <gtest/gtest.h>

using orbelan::queryComponents;
using orbelan::queryPairText;
using orbelan::platform::CharacterSet;
using orbelan::platform::JsonValue;

namespace {

// The value sets the two encoders hand in.
CharacterSet querySet() { return CharacterSet::urlQueryAllowed().removing("!*'();:@&=+$,/?%#[]"); }
// Unlike querySet, this lets solidus and question mark stay raw in values. Keys keep those two
// under both sets, and &, = and # are escaped under both.
CharacterSet formSet() { return CharacterSet::urlQueryAllowed(); }

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(QueryComponents, EncodesEachKindOfValue) {
    struct Case {
        const char* name;
        std::string key;
        JsonValue value;
        Pairs query;
        Pairs form;
    };
    // Nesting goes into the key as brackets, which are then escaped: a list of maps under a gives
    // a[][b], written a%5B%5D%5Bb%5D. An empty list or map gives no pair at all.
    const std::vector<Case> cases = {
        {"space, solidus and question mark", "q", "a b/c?d", {{"q", "a%20b%2Fc%3Fd"}}, {{"q", "a%20b/c?d"}}},
        {"key keeps solidus and question mark", "a/b?c", "v", {{"a/b?c", "v"}}, {{"a/b?c", "v"}}},
        {"delimiters never stay raw",
         "k&=#",
         "x&y=z#w",
         {{"k%26%3D%23", "x%26y%3Dz%23w"}},
         {{"k%26%3D%23", "x%26y%3Dz%23w"}}},
        {"nested map",
         "user",
         JsonValue::Object{{"name", "Ann"}},
         {{"user%5Bname%5D", "Ann"}},
         {{"user%5Bname%5D", "Ann"}}},
        {"list",
         "ids",
         JsonValue::Array{1, 2},
         {{"ids%5B%5D", "1"}, {"ids%5B%5D", "2"}},
         {{"ids%5B%5D", "1"}, {"ids%5B%5D", "2"}}},
        {"list of maps",
         "a",
         JsonValue::Array{JsonValue::Object{{"b", true}}},
         {{"a%5B%5D%5Bb%5D", "true"}},
         {{"a%5B%5D%5Bb%5D", "true"}}},
        {"Booleans are words", "f", false, {{"f", "false"}}, {{"f", "false"}}},
        {"integer digits", "n", -42, {{"n", "-42"}}, {{"n", "-42"}}},
        {"empty list", "e", JsonValue::Array{}, {}, {}},
        {"empty map", "e", JsonValue::Object{}, {}, {}},
        {"UTF-8 bytes", "é", "ü", {{"%C3%A9", "%C3%BC"}}, {{"%C3%A9", "%C3%BC"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(queryComponents(c.key, c.value, querySet()), c.query) << c.name;
        EXPECT_EQ(queryComponents(c.key, c.value, formSet()), c.form) << c.name;
    }
}

TEST(QueryComponents, PairTextJoinsEveryPairWithAmpersand) {
    // The empty map under c must add nothing, not even an ampersand, while b repeats its key for
    // each element.
    JsonValue::Object parameters{{"a", "1"}, {"b", JsonValue::Array{"x", "y"}}, {"c", JsonValue::Object{}}};
    EXPECT_EQ(queryPairText(parameters, querySet()), "a=1&b%5B%5D=x&b%5B%5D=y");
    EXPECT_EQ(queryPairText({}, querySet()), "");
}

}  // namespace
