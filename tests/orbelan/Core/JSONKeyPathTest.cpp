/*
 * Checks reading, writing, adding, removing and transforming members of a JSON value, mostly by
 * key path. Reads go largely against one constant document and give either a value of the
 * requested type or nothing. The fixture installs a receiver that records internal log calls, so a
 * test can assert that a failed decode was reported and that an ordinary miss stayed silent.
 * Operations that return new values are also checked for leaving their source unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "orbelan/Core/InternalLog.h"
#include "orbelan/Core/JSON.h"

namespace orbelan {
namespace {

using platform::Decimal;

// One required and one optional member. The single code() template serves both directions: a
// missing name makes decoding fail, while absent seats decode as nullopt and are left out when
// encoding.
struct Plan {
    std::string name;
    std::optional<std::int64_t> seats;
    template <class Coder>
    void code(Coder& c) {
        c("name", name);
        c("seats", seats);
    }
    friend bool operator==(const Plan&, const Plan&) = default;
};

// Its only key does not occur in the document's "plan" object, so decoding that object as Other
// must fail. The default of 0 does not make the member optional.
struct Other {
    std::int64_t required = 0;
    template <class Coder>
    void code(Coder& c) {
        c("required", required);
    }
};

struct Recorded {
    std::string message;
    std::optional<LogFilterKind> kind;
    std::string function;
    std::int64_t line;
};

class RecordingReceiver : public InternalLog::Receiver {
public:
    void internalLog(const std::string& message, std::optional<LogFilterKind> kind, const std::string& function,
                     std::int64_t line) override {
        std::lock_guard guard(lock_);
        logs_.push_back({message, kind, function, line});
    }
    // Returns a copy made under the lock, so the caller can go through it while further messages
    // arrive.
    std::vector<Recorded> logs() {
        std::lock_guard guard(lock_);
        return logs_;
    }

private:
    std::mutex lock_;
    std::vector<Recorded> logs_;
};

class JSONKeyPath : public ::testing::Test {
protected:
    // The receiver is set for the whole process, not per test, so TearDown has to clear it again;
    // otherwise later tests would go on logging into this fixture's object.
    void SetUp() override { InternalLog::setReceiver(receiver_); }
    void TearDown() override { InternalLog::setReceiver({}); }

    // GoogleTest builds a new fixture object for each test, so each one starts with an empty log.
    std::shared_ptr<RecordingReceiver> receiver_ = std::make_shared<RecordingReceiver>();
};

// The fractions are parsed from text, which keeps 0.1 an exact decimal instead of the nearest
// double. "big" is 2^53 + 1, the first whole number a double cannot hold.
const JSON kDocument = JSON::Object{
    {"a", JSON::Object{{"b", "text"}}},
    {"plan", JSON::Object{{"name", "gold"}, {"seats", 3}}},
    {"numbers", JSON::Object{{"whole", 2},
                             {"half", Decimal::parse("2.5").value()},
                             {"tenth", Decimal::parse("0.1").value()},
                             {"big", Decimal::parse("9007199254740993").value()},
                             {"flag", true},
                             {"none", nullptr}}},
    {"list", JSON::Array{1, 2, 3}},
    {"mixed", JSON::Array{1, "x"}},
};

TEST_F(JSONKeyPath, ReadsTakeOnlyValuesThatAlreadyAreTheRequestedType) {
    EXPECT_EQ(kDocument.value<std::string>("a.b"), "text");
    EXPECT_EQ(kDocument.value<JSON>("a.b"), std::nullopt);  // a scalar is not decoded
    // An object can be read as JSON, unlike the scalar above and the list further down, which both
    // give nothing.
    EXPECT_EQ(kDocument.value<JSON>("a"), JSON(JSON::Object{{"b", "text"}}));
    EXPECT_EQ(kDocument.value<Plan>("plan"), (Plan{"gold", 3}));
    EXPECT_EQ(kDocument.value<std::int64_t>("numbers.whole"), 2);
    EXPECT_EQ(kDocument.value<double>("numbers.whole"), 2.0);
    EXPECT_EQ(kDocument.value<std::int64_t>("numbers.half"), std::nullopt);  // no truncation
    EXPECT_EQ(kDocument.value<double>("numbers.half"), 2.5);
    // A fraction may be given as the nearest binary value, so 0.1 reads as double and as float. A
    // whole number may not be rounded: "big" would turn into 9007199254740992 as a double, so that
    // read gives nothing.
    EXPECT_EQ(kDocument.value<double>("numbers.tenth"), 0.1);
    EXPECT_EQ(kDocument.value<float>("numbers.tenth"), 0.1f);
    EXPECT_EQ(kDocument.value<double>("numbers.big"), std::nullopt);  // not held exactly
    EXPECT_EQ(kDocument.value<std::int64_t>("numbers.big"), 9007199254740993);
    // A number outside the range of the requested type gives nothing; it is not wrapped or
    // clamped.
    EXPECT_EQ(kDocument.value<std::int8_t>("numbers.big"), std::nullopt);
    EXPECT_EQ(kDocument.value<Decimal>("numbers.half"), Decimal::parse("2.5").value());
    EXPECT_EQ(kDocument.value<bool>("numbers.flag"), true);
    EXPECT_EQ(kDocument.value<std::int64_t>("numbers.flag"), std::nullopt);  // a Boolean is not a number
    EXPECT_EQ(kDocument.value<bool>("numbers.whole"), std::nullopt);         // nor a number a Boolean
    EXPECT_EQ(kDocument.value<std::string>("numbers.whole"), std::nullopt);
    EXPECT_EQ(kDocument.value<std::vector<std::int64_t>>("list"), (std::vector<std::int64_t>{1, 2, 3}));
    // One element of the wrong type, here "x", makes the whole list unreadable; there is no
    // partial result.
    EXPECT_EQ(kDocument.value<std::vector<std::int64_t>>("mixed"), std::nullopt);
    EXPECT_EQ(kDocument.value<JSON>("list"), std::nullopt);
    EXPECT_EQ(kDocument.value<std::string>("missing.key"), std::nullopt);
    // Missing keys and mismatched types are ordinary outcomes and leave no log entry. Only a
    // failed decode of an object does, as a later test shows.
    EXPECT_TRUE(receiver_->logs().empty());
}

TEST_F(JSONKeyPath, NullAndNonObjectReceiversReadNothing) {
    EXPECT_EQ(kDocument.value<std::string>("numbers.none"), std::nullopt);
    EXPECT_EQ(kDocument.value<JSON>("numbers.none"), std::nullopt);
    EXPECT_EQ(kDocument.value<bool>("numbers.none"), std::nullopt);
    // The "0" in the path is not taken as a list index: a path read needs an object as its
    // receiver.
    EXPECT_EQ(JSON(JSON::Array{JSON::Object{{"a", 1}}}).value<std::int64_t>("0.a"), std::nullopt);
    EXPECT_EQ(JSON("a").value<std::string>("a"), std::nullopt);
}

TEST_F(JSONKeyPath, AFailedNestedDecodeIsLoggedOnceAsAnInternalError) {
    EXPECT_FALSE(kDocument.value<Other>("plan").has_value());
    const auto logs = receiver_->logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].kind, LogFilterKind::error);
    // Function and line are compared literally, so a change to what the library reports has to be
    // made here as well.
    EXPECT_EQ(logs[0].function, "subscript(keyPath:)");
    EXPECT_EQ(logs[0].line, 400);
    // Only this prefix and the name of the missing key are compared, which leaves the decoder free
    // to word the rest.
    const std::string prefix = R"(Unable to decode object (KeyPath(current: "plan", remaining: [])) to a Codable: )";
    EXPECT_EQ(logs[0].message.substr(0, prefix.size()), prefix);
    EXPECT_NE(logs[0].message.find("required"), std::string::npos);

    // Nobody listening: the read still completes quietly.
    InternalLog::setReceiver({});
    EXPECT_FALSE(kDocument.value<Other>("plan").has_value());
}

TEST_F(JSONKeyPath, WritesStoreJSONAndReplaceWhatStandsOnTheWay) {
    JSON onlyX = JSON::Object{{"x", 1}};
    // Writing an absent optional stores an explicit null, and the missing object "a" is still
    // created on the way to it.
    onlyX.setValue(std::optional<std::string>(), "a.b");
    EXPECT_EQ(onlyX, (JSON(JSON::Object{{"x", 1}, {"a", JSON::Object{{"b", nullptr}}}})));

    JSON numberUnderA = JSON::Object{{"a", 5}};
    // The number 5 cannot hold a member "b", so an object takes its place and the 5 is lost.
    numberUnderA.setValue(std::optional<std::string>("t"), "a.b");
    EXPECT_EQ(numberUnderA, (JSON(JSON::Object{{"a", JSON::Object{{"b", "t"}}}})));

    JSON records = JSON::Object{};
    records.setValue(std::optional<Plan>(Plan{"p", std::nullopt}), "plan");            // through the encoder
    records.setValue(std::optional<std::vector<int>>(std::vector<int>{1, 2}), "ids");  // a list of numbers
    records.setValue(std::optional<JSON>(JSON(true)), "flag");
    // The key stays, with null as its value; writing nothing does not remove a member. Compare the
    // absent seats of the plan above, which the encoder leaves out altogether.
    records.setValue(std::nullopt, "gone");
    EXPECT_EQ(
        records,
        (JSON(JSON::Object{
            {"plan", JSON::Object{{"name", "p"}}}, {"ids", JSON::Array{1, 2}}, {"flag", true}, {"gone", nullptr}})));
    EXPECT_EQ(records.value<Plan>("plan"), (Plan{"p", std::nullopt}));

    JSON unconvertible = JSON::Object{{"k", 1}};
    // NaN has no JSON form. The write is dropped and the previous value 1 stays, rather than being
    // replaced by null.
    unconvertible.setValue(std::optional<double>(std::nan("")), "k");
    EXPECT_EQ(unconvertible, (JSON(JSON::Object{{"k", 1}})));

    // Only an object accepts a write. Even null, which could have become an object, is left as it
    // was.
    for (JSON receiver : {JSON(JSON::Array{1}), JSON("s"), JSON::null()}) {
        const JSON before = receiver;
        receiver.setValue(std::optional<int>(1), "a");
        EXPECT_EQ(receiver, before);
    }
}

TEST_F(JSONKeyPath, AddAndRemoveGiveNewValuesAndCheckTheCase) {
    const JSON list = JSON::Array{1};
    const JSON object = JSON::Object{{"a", 1}};

    EXPECT_EQ(list.add("two").value(), (JSON(JSON::Array{1, "two"})));
    EXPECT_EQ(object.add(true, "b").value(), (JSON(JSON::Object{{"a", 1}, {"b", true}})));
    // Adding under a key that exists replaces its value, while removing an absent key succeeds and
    // gives an equal object.
    EXPECT_EQ(object.add(2, "a").value(), (JSON(JSON::Object{{"a", 2}})));
    EXPECT_EQ(object.remove("a").value(), JSON(JSON::Object{}));
    EXPECT_EQ(object.remove("missing").value(), object);

    // The presence of a key decides which case is required: without one the receiver must be a
    // list, with one it must be an object.
    EXPECT_TRUE(object.add(1).error().isIncorrectType());
    EXPECT_TRUE(list.add(1, "k").error().isIncorrectType());
    EXPECT_TRUE(list.remove("k").error().isIncorrectType());
    EXPECT_TRUE(JSON::null().add(1).error().isIncorrectType());
    EXPECT_EQ(list.add(PlatformValue::other("date")).error(), JSON::JSONError::nonJSONType("date"));
    EXPECT_EQ(object.add(PlatformValue::other("date"), "d").error(), JSON::JSONError::nonJSONType("date"));

    EXPECT_EQ(list, JSON(JSON::Array{1}));
    EXPECT_EQ(object, JSON(JSON::Object{{"a", 1}}));
}

TEST_F(JSONKeyPath, MapTransformRenamesKeysAndTransformsEveryNonDictionaryValue) {
    const JSON value = JSON::Object{
        {"a", JSON::Array{JSON::Object{{"a", "first"}}, JSON::Object{{"a", "second"}},
                          JSON::Array{JSON::Object{{"a", "inner"}}}}},
    };
    std::vector<std::pair<std::string, std::string>> calls;
    // The key passed in is already the renamed one, which is why the recorded calls show "b"
    // although the input has only "a".
    auto mapped = value.mapTransform({{"a", "b"}}, [&](const std::string& key, const PlatformValue& member) {
        calls.emplace_back(key, member.ifString() ? *member.ifString() : member.ifArray() ? "list" : "other");
        if (const auto text = member.ifString()) return PlatformValue(*text + "!");
        return member;
    });
    ASSERT_TRUE(mapped);
    const JSON expected = JSON::Object{
        {"b", JSON::Array{JSON::Object{{"b", "first!"}}, JSON::Object{{"b", "second!"}},
                          JSON::Array{JSON::Object{{"a", "inner"}}}}},  // a list inside a list is left alone
    };
    EXPECT_EQ(*mapped, expected);
    const std::vector<std::pair<std::string, std::string>> expectedCalls{
        {"b", "first"}, {"b", "second"}, {"b", "list"}};
    EXPECT_EQ(calls, expectedCalls);

    bool called = false;
    const auto mark = [&](const std::string&, const PlatformValue& member) {
        called = true;
        return member;
    };
    // At the top level only an object is transformed. The object inside this list keeps its "a",
    // and the transform is not called at all.
    EXPECT_EQ(JSON(JSON::Array{JSON::Object{{"a", 1}}}).mapTransform({{"a", "b"}}, mark).value(),
              JSON(JSON::Array{JSON::Object{{"a", 1}}}));
    EXPECT_EQ(JSON(3).mapTransform({{"a", "b"}}, mark).value(), JSON(3));
    EXPECT_FALSE(called);

    // What the transform returns must itself convert to JSON; if it cannot, the whole operation
    // fails with that value's printed form.
    auto failed = JSON(JSON::Object{{"a", 1}}).mapTransform({}, [](const std::string&, const PlatformValue&) {
        return PlatformValue::other("opaque");
    });
    EXPECT_EQ(failed.error(), JSON::JSONError::nonJSONType("opaque"));
}

TEST_F(JSONKeyPath, MapTransformKeepsOneEntryPerKeyByAFixedRule) {
    struct Case {
        const char* name;
        JSON::Object input;
        JSON::KeyTable table;
        JSON::Object expected;
    };
    // With x:1 and y:2 both renamed to "k", x comes first and its 1 stays. Each key is renamed
    // once and not followed further, so in the swap a becomes b without turning back into a.
    const Case cases[] = {
        {"renamed entry wins over one that kept the key", {{"a", 1}, {"b", 2}}, {{"a", "b"}}, {{"b", 1}}},
        {"...also when the kept key sorts first", {{"a", 1}, {"z", 2}}, {{"z", "a"}}, {{"a", 2}}},
        {"two renamed: the first original key wins", {{"x", 1}, {"y", 2}}, {{"x", "k"}, {"y", "k"}}, {{"k", 1}}},
        {"swapping two keys is no collision", {{"a", 1}, {"b", 2}}, {{"a", "b"}, {"b", "a"}}, {{"a", 2}, {"b", 1}}},
        {"mapping a key to itself keeps it", {{"a", 1}, {"b", 2}}, {{"a", "a"}}, {{"a", 1}, {"b", 2}}},
    };
    for (const auto& c : cases) {
        auto mapped = JSON(c.input).mapTransform(c.table);
        ASSERT_TRUE(mapped) << c.name;
        EXPECT_EQ(*mapped, JSON(c.expected)) << c.name;
    }
}

TEST_F(JSONKeyPath, CodableValueDecodesOnlyObjects) {
    EXPECT_EQ(JSON(JSON::Object{{"name", "n"}}).codableValue<Plan>(), (Plan{"n", std::nullopt}));
    // The required name is missing, so this decode fails, yet the check at the end expects no log
    // entry, unlike a failed read by key path.
    EXPECT_EQ(JSON(JSON::Object{{"seats", 1}}).codableValue<Plan>(), std::nullopt);
    EXPECT_EQ(JSON(JSON::Array{1, 2}).codableValue<std::vector<int>>(), std::nullopt);
    EXPECT_EQ(JSON("n").codableValue<std::string>(), std::nullopt);
    EXPECT_TRUE(receiver_->logs().empty());
}

}  // namespace
}  // namespace orbelan

namespace orbelan {
namespace {

// "é" written composed (one code point) and decomposed (e and a combining acute).
const std::string kComposed = "\xC3\xA9";
// Three bytes against two for the composed form, so a bytewise comparison would treat the two as
// different keys.
const std::string kDecomposed = "e\xCC\x81";

TEST_F(JSONKeyPath, KeysAreTextsSoEitherFormOfAnAccentFindsTheSameMember) {
    const JSON value = JSON::Object{{kComposed, JSON::Object{{"n", 1}}}, {"plain", 2}};
    EXPECT_EQ(value.value<std::int64_t>(KeyPath(kDecomposed + ".n")), 1);
    EXPECT_EQ(value.value<std::int64_t>(KeyPath(kComposed + ".n")), 1);
    EXPECT_EQ(value[kDecomposed], (JSON(JSON::Object{{"n", 1}})));
    EXPECT_EQ(value.value<std::int64_t>("Plain"), std::nullopt);  // ASCII keys still differ by case

    JSON written = value;
    written.setValue(std::optional<std::int64_t>(7), KeyPath(kDecomposed + ".n"));
    // Still two members: the write through the decomposed key changed the existing entry instead
    // of adding a second one that looks the same.
    EXPECT_EQ(written.ifObject()->size(), 2u);
    EXPECT_EQ(written.value<std::int64_t>(KeyPath(kComposed + ".n")), 7);

    EXPECT_EQ(value.remove(kDecomposed).value(), (JSON(JSON::Object{{"plain", 2}})));
    EXPECT_EQ(value.add(3, kDecomposed).value().ifObject()->size(), 2u);
}

}  // namespace
}  // namespace orbelan
