/*
 * Checks key paths over nested dictionaries: how a dotted text splits, what a read yields and what
 * a write leaves behind. Reads are table driven through expectReads, which holds valueForKeyPath
 * and exists to the same expected outcome, with an optional reference that "@path" rules look
 * into. "@if" rules pick a branch by a condition, which may itself be a rule. On the writing side,
 * setValue goes into rule dictionaries as into ordinary ones, while updateValue reads through a
 * rule first and then stores the outcome in its place.
 */
#include "orbelan/Core/KeyPath.h"

#include <gtest/gtest.h>

namespace orbelan {
namespace {

using Dict = PlatformDictionary;
using List = PlatformValue::Array;

// A text with n dots gives n + 1 components: ".." has an empty current and two empty remaining
// ones. The empty text is therefore one empty component, not zero components, which is what lets
// "" address an empty key.
TEST(KeyPathParsing, SplitsAtEveryDotKeepingEmptyComponents) {
    struct Case {
        const char* text;
        std::string current;
        std::vector<std::string> remaining;
    };
    const Case cases[] = {
        {"a.b.c", "a", {"b", "c"}}, {"a", "a", {}},    {"", "", {}},         {"a..b", "a", {"", "b"}},
        {".a", "", {"a"}},          {"a.", "a", {""}}, {"..", "", {"", ""}}, {"device.token", "device", {"token"}},
    };
    for (const auto& c : cases) {
        const KeyPath path(c.text);
        // The text is streamed as the failure message, since it is what tells the rows apart.
        EXPECT_EQ(path.current, c.current) << c.text;
        EXPECT_EQ(path.remaining, c.remaining) << c.text;
    }
    // A quote inside a component is printed with a backslash, so the component b"c cannot be
    // mistaken for the end of the quoted text.
    EXPECT_EQ(KeyPath("a.b\"c").description(), R"(KeyPath(current: "a", remaining: ["b\"c"]))");
    EXPECT_EQ(KeyPath("a").description(), R"(KeyPath(current: "a", remaining: []))");
}

// One read. A reference of nullopt means that none is passed, and an expected nullopt means that
// nothing is found, which differs from finding a stored null.
struct ReadCase {
    const char* name;
    Dict dictionary;
    const char* path;
    std::optional<PlatformValue> reference;
    std::optional<PlatformValue> expected;
};

// Runs both read functions on each row, so a row about a value also states whether the path
// exists.
void expectReads(const std::vector<ReadCase>& cases) {
    for (const auto& c : cases) {
        // The functions take the reference as a pointer, null for none. It points into the row,
        // which outlives both calls.
        const PlatformValue* reference = c.reference ? &*c.reference : nullptr;
        EXPECT_EQ(valueForKeyPath(c.dictionary, c.path, reference), c.expected) << c.name;
        EXPECT_EQ(exists(c.dictionary, c.path, reference), c.expected.has_value()) << c.name;
    }
}

// A path descends through dictionaries only: a text or a list on the way ends the read with
// nothing. Null counts as a value, so exists is true for it.
TEST(KeyPathReading, PlainLookup) {
    expectReads({
        {"nested value", Dict{{"a", Dict{{"b", 1}}}}, "a.b", std::nullopt, PlatformValue(1)},
        {"step through a text", Dict{{"a", "x"}}, "a.b", std::nullopt, std::nullopt},
        {"empty dictionary", Dict{}, "a.b", std::nullopt, std::nullopt},
        {"stored null is a value", Dict{{"a", nullptr}}, "a", std::nullopt, PlatformValue::null()},
        {"whole nested dictionary", Dict{{"a", Dict{{"b", 1}}}}, "a", std::nullopt, PlatformValue(Dict{{"b", 1}})},
        {"empty key", Dict{{"", 5}}, "", std::nullopt, PlatformValue(5)},
        {"list is not entered", Dict{{"a", List{Dict{{"b", 1}}}}}, "a.b", std::nullopt, std::nullopt},
    });
}

// A "@path" dictionary is replaced by what its text finds in the reference: "$.user.plan" loses
// its "$." and reads user.plan, giving "gold". The removal is not limited to the front, so
// "user$.plan" becomes the single key userplan. Once a rule is met, the components after it are
// dropped, hence "who.more" gives "gold" too.
TEST(KeyPathReading, PathRuleReadsFromTheReference) {
    const Dict rule{{"who", Dict{{"@path", "$.user.plan"}}}};
    // The keys userplan and "" are there so that odd rule texts land on values of their own and
    // cannot pass by finding "gold".
    const PlatformValue reference = Dict{{"user", Dict{{"plan", "gold"}}}, {"userplan", "joined"}, {"", "empty key"}};
    expectReads({
        {"resolved against the reference", rule, "who", reference, PlatformValue("gold")},
        {"no reference", rule, "who", std::nullopt, std::nullopt},
        {"reference that is not a dictionary", rule, "who", PlatformValue("x"), std::nullopt},
        {"every $. is removed", Dict{{"who", Dict{{"@path", "user$.plan"}}}}, "who", reference,
         PlatformValue("joined")},
        {"$. alone is the empty key", Dict{{"who", Dict{{"@path", "$."}}}}, "who", reference,
         PlatformValue("empty key")},
        {"rule value that is not text", Dict{{"x", Dict{{"@path", 5}}}}, "x", reference, std::nullopt},
        {"remaining components are not applied", rule, "who.more", reference, PlatformValue("gold")},
        {"both keywords: read as a path rule", Dict{{"x", Dict{{"@path", "user.plan"}, {"@if", Dict{}}}}}, "x",
         reference, PlatformValue("gold")},
        {"rule below the first component sees the reference", Dict{{"outer", rule}}, "outer.who", reference,
         PlatformValue("gold")},
    });
}

// Blank is narrower than falsy: zero, false, null, a space and empty containers all choose "else".
// Only a condition that reads nothing, or an empty text, chooses "then".
TEST(KeyPathReading, IfRuleBlankChoosesThenOnlyForNothingOrEmptyText) {
    const auto ifBlank = [](std::optional<PlatformValue> blank) {
        Dict block{{"then", "T"}, {"else", "E"}};
        if (blank) block.emplace("blank", *blank);
        return Dict{{"x", Dict{{"@if", block}}}};
    };
    // The condition is a path rule and the read below passes no reference, so the rule yields
    // nothing, which counts as blank.
    const Dict missingBlank{
        {"x", Dict{{"@if", Dict{{"blank", Dict{{"@path", "nothing"}}}, {"then", "T"}, {"else", "E"}}}}}};
    struct Case {
        const char* name;
        Dict dictionary;
        const char* expected;
    };
    const Case cases[] = {
        {"blank reads nothing", missingBlank, "T"},          {"empty text", ifBlank(PlatformValue("")), "T"},
        {"single space", ifBlank(PlatformValue(" ")), "E"},  {"zero", ifBlank(PlatformValue(0)), "E"},
        {"false", ifBlank(PlatformValue(false)), "E"},       {"stored null", ifBlank(PlatformValue::null()), "E"},
        {"empty list", ifBlank(PlatformValue(List{})), "E"}, {"empty dictionary", ifBlank(PlatformValue(Dict{})), "E"},
        {"some text", ifBlank(PlatformValue("x")), "E"},
    };
    for (const auto& c : cases) EXPECT_EQ(valueForKeyPath(c.dictionary, "x"), PlatformValue(c.expected)) << c.name;
}

// The "exists" condition asks only whether something was read, so an empty text, null and false
// all choose "then". If the chosen branch is missing the result is nothing; the other branch is
// not used instead. A branch may be a rule and is then resolved in turn, as in the row that ends
// in "deep".
TEST(KeyPathReading, IfRuleExistsChoosesThenForAnyValue) {
    const auto ifExists = [](PlatformValue condition) {
        return Dict{{"x", Dict{{"@if", Dict{{"exists", condition}, {"then", "T"}, {"else", "E"}}}}}};
    };
    struct Case {
        const char* name;
        Dict dictionary;
        std::optional<PlatformValue> expected;
    };
    const PlatformValue nothing = Dict{{"@path", "missing"}};  // a rule that reads nothing without a reference
    const Case cases[] = {
        {"empty text exists", ifExists(""), PlatformValue("T")},
        {"stored null exists", ifExists(PlatformValue::null()), PlatformValue("T")},
        {"false exists", ifExists(false), PlatformValue("T")},
        {"nothing", ifExists(nothing), PlatformValue("E")},
        {"blank decides over exists",
         Dict{{"x", Dict{{"@if", Dict{{"blank", "x"}, {"exists", nothing}, {"then", "T"}, {"else", "E"}}}}}},
         PlatformValue("E")},
        {"neither condition", Dict{{"x", Dict{{"@if", Dict{{"then", "T"}, {"else", "E"}}}}}}, std::nullopt},
        {"empty block", Dict{{"x", Dict{{"@if", Dict{}}}}}, std::nullopt},
        {"block that is not a dictionary", Dict{{"x", Dict{{"@if", "yes"}}}}, std::nullopt},
        {"chosen branch missing", Dict{{"x", Dict{{"@if", Dict{{"exists", 1}, {"else", "E"}}}}}}, std::nullopt},
        {"branch that is itself a rule",
         Dict{
             {"x", Dict{{"@if", Dict{{"exists", 1}, {"then", Dict{{"@if", Dict{{"blank", ""}, {"then", "deep"}}}}}}}}}},
         PlatformValue("deep")},
    };
    for (const auto& c : cases) EXPECT_EQ(valueForKeyPath(c.dictionary, "x"), c.expected) << c.name;

    // The reference reaches the conditions: a "@path" condition decides by what the reference holds.
    const Dict byReference{
        {"x", Dict{{"@if", Dict{{"exists", Dict{{"@path", "$.user.id"}}}, {"then", "known"}, {"else", "anonymous"}}}}}};
    const PlatformValue withUser = Dict{{"user", Dict{{"id", "42"}}}};
    // The user dictionary is present but has no id, so the condition reads nothing and "else" is
    // chosen.
    const PlatformValue withoutUser = Dict{{"user", Dict{}}};
    EXPECT_EQ(valueForKeyPath(byReference, "x", &withUser), PlatformValue("known"));
    EXPECT_EQ(valueForKeyPath(byReference, "x", &withoutUser), PlatformValue("anonymous"));
}

// A write makes each step of the path a dictionary, creating it or replacing a text in its place,
// even when there is nothing to store at the end: removing "a.b" from an empty dictionary leaves
// an empty "a".
TEST(KeyPathWriting, StoresRemovesAndCreatesDictionariesOnTheWay) {
    struct Case {
        const char* name;
        Dict before;
        const char* path;
        // Both nullopt and an optional holding PlatformValue::absent() remove the key, while
        // PlatformValue::null() is stored under it.
        std::optional<PlatformValue> value;
        Dict after;
    };
    const Case cases[] = {
        {"replaces a text on the way", Dict{{"a", "x"}}, "a.b", PlatformValue(1), Dict{{"a", Dict{{"b", 1}}}}},
        {"creates the way", Dict{}, "a.b", PlatformValue(1), Dict{{"a", Dict{{"b", 1}}}}},
        {"keeps siblings", Dict{{"a", Dict{{"c", 2}}}}, "a.b", PlatformValue(1), Dict{{"a", Dict{{"b", 1}, {"c", 2}}}}},
        {"nothing removes the key", Dict{{"a", 1}, {"b", 2}}, "a", std::nullopt, Dict{{"b", 2}}},
        {"an empty optional inside an optional removes it too", Dict{{"a", 1}}, "a", PlatformValue::absent(), Dict{}},
        {"nothing through a missing key leaves an empty dictionary", Dict{}, "a.b", std::nullopt, Dict{{"a", Dict{}}}},
        {"null is stored, not removed", Dict{{"a", 1}}, "a", PlatformValue::null(), Dict{{"a", nullptr}}},
        {"rules are written into like any dictionary", Dict{{"a", Dict{{"@path", "$.z"}}}}, "a.b", PlatformValue(1),
         Dict{{"a", Dict{{"@path", "$.z"}, {"b", 1}}}}},
        {"device token", Dict{{"device", Dict{{"id", "d"}}}}, "device.token", PlatformValue("t0k"),
         Dict{{"device", Dict{{"id", "d"}, {"token", "t0k"}}}}},
    };
    for (const auto& c : cases) {
        // setValue changes its dictionary in place and the rows are const, so each write works on
        // a copy.
        Dict dictionary = c.before;
        setValue(dictionary, c.value, c.path);
        EXPECT_EQ(dictionary, c.after) << c.name;
    }
    // Reading through the rule still gives the rule's result, not the written value.
    Dict ruled{{"a", Dict{{"@path", "$.z"}, {"b", 1}}}};
    const PlatformValue reference = Dict{{"z", "from reference"}};
    EXPECT_EQ(valueForKeyPath(ruled, "a.b", &reference), PlatformValue("from reference"));
}

// A path of 100001 components has to be written without one stack frame per component.
TEST(KeyPathWriting, ManyComponentsDoNotExhaustTheStack) {
    std::string path = "k";
    for (int i = 0; i < 100000; ++i) path += ".k";
    Dict dictionary;
    setValue(dictionary, PlatformValue(1), path);
    Dict* level = &dictionary;
    std::size_t depth = 0;
    // Each level holds the single key "k", so begin() is the way down. The walk stops at the
    // number, which is not a dictionary, after 100000 steps.
    while (auto* next = level->begin()->second.ifDictionary()) {
        level = next;
        ++depth;
    }
    EXPECT_EQ(depth, 100000u);
    EXPECT_EQ(level->at("k"), PlatformValue(1));
    // Destroying nested dictionaries is recursive; take this one apart level by level.
    while (!dictionary.empty() && dictionary.begin()->second.ifDictionary()) {
        // The inner dictionary is moved to a local first, because it lives inside the one about to
        // be replaced and assigning from it directly could destroy the source halfway.
        Dict inner = std::move(*dictionary.begin()->second.ifDictionary());
        dictionary = std::move(inner);
    }
}

// updateValue hands the callback the value as a read would give it, then stores whatever the
// callback leaves there.
TEST(KeyPathWriting, UpdateReadsThroughRulesAndWritesBack) {
    Dict dictionary{{"count", 1}};
    updateValue(dictionary, "count", [](std::optional<PlatformValue>& value) {
        ASSERT_TRUE(value);
        value = PlatformValue(2);
    });
    // The extra parentheses keep the commas within the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(dictionary, (Dict{{"count", 2}}));

    Dict ruled{{"a", Dict{{"@path", "$.z"}}}};
    const PlatformValue reference = Dict{{"z", "seen"}};
    std::optional<PlatformValue> seen;
    // This callback only looks and changes nothing, yet the write still happens: the rule under
    // "a" is replaced by the text it resolved to, "seen".
    updateValue(
        ruled, "a", [&](std::optional<PlatformValue>& value) { seen = value; }, &reference);
    EXPECT_EQ(seen, PlatformValue("seen"));
    EXPECT_EQ(ruled, (Dict{{"a", "seen"}}));
}

}  // namespace
}  // namespace orbelan
