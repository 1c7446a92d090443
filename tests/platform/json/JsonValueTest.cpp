#include "platform/json/JsonValue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/json/JsonReader.h"
#include "platform/json/JsonWriter.h"

using namespace orbelan::platform;

namespace {

// Long texts and keys, a wide number and nested containers: everything a read document keeps in the
// blocks its root owns.
constexpr const char* kDocument =
    R"({"list":[1,"a text that is too long to sit in a node",{"inner":[true,null]}],)"
    R"("a key that is too long to sit in a node":{"wide":123456789012345678901234567890,"n":-7.25},"s":"short"})";

JsonValue read(const std::string& text) {
    auto value = readJson(text);
    EXPECT_TRUE(value.hasValue()) << text;
    return value ? std::move(*value) : JsonValue();
}

}  // namespace

// Each part is taken out of its document, the document dropped, and the part checked against a fresh read:
// what lay in the document's blocks must have left as a copy.
TEST(JsonValue, PartsTakenOutOfADocumentOutliveIt) {
    const JsonValue expected = read(kDocument);
    std::optional<JsonValue> document(read(kDocument));
    JsonValue copied = *document;

    JsonValue list = std::move(*document->find("list"));
    JsonArray inner = std::move(*list.ifArray()->at(2).find("inner")->ifArray());
    JsonObject keyed = std::move(*document->find("a key that is too long to sit in a node")->ifObject());
    JsonMember member = *document->ifObject()->begin();
    document.reset();

    EXPECT_EQ(writeJson(list), R"([1,"a text that is too long to sit in a node",{"inner":[]}])");
    EXPECT_EQ(JsonValue(std::move(inner)), *expected.find("list")->ifArray()->at(2).find("inner"));
    EXPECT_EQ(JsonValue(std::move(keyed)), *expected.find("a key that is too long to sit in a node"));
    EXPECT_EQ(member.first.view(), "a key that is too long to sit in a node");
    EXPECT_EQ(copied, expected);
}

// Edits that grow, shrink and replace parts of a read document, each checked by the document's text.
TEST(JsonValue, AReadDocumentTakesEditsInPlace) {
    struct Case {
        const char* label;
        void (*edit)(JsonValue& document);
        const char* written;
    };
    const Case cases[] = {
        {"a member added to the root",
         [](JsonValue& d) { d.ifObject()->insert_or_assign("b", "another text too long for a node"); },
         R"({"a key that is too long to sit in a node":{"n":-7.25,"wide":123456789012345678901234567890},"b":"another text too long for a node","list":[1,"a text that is too long to sit in a node",{"inner":[true,null]}],"s":"short"})"},
        {"elements pushed, erased and inserted",
         [](JsonValue& d) {
             JsonArray& list = *d.find("list")->ifArray();
             list.push_back(JsonValue("pushed text that is long enough"));
             list.erase(list.begin());
             list.insert(list.begin(), JsonValue(2));
             list.front() = list.back();  // a copy within the document
         },
         R"({"a key that is too long to sit in a node":{"n":-7.25,"wide":123456789012345678901234567890},"list":["pushed text that is long enough","a text that is too long to sit in a node",{"inner":[true,null]},"pushed text that is long enough"],"s":"short"})"},
        {"a member moved onto another and a key erased",
         [](JsonValue& d) {
             JsonObject& keyed = *d.find("a key that is too long to sit in a node")->ifObject();
             keyed["n"] = std::move(*d.find("list"));
             d.ifObject()->erase("list");
             keyed.erase("wide");
         },
         R"({"a key that is too long to sit in a node":{"n":[1,"a text that is too long to sit in a node",{"inner":[true,null]}]},"s":"short"})"},
        {"another document put inside this one",
         [](JsonValue& d) {
             *d.find("s") = read(R"({"nested text that is long enough":[1,2,3]})");
             d.find("list")->ifArray()->clear();
         },
         R"({"a key that is too long to sit in a node":{"n":-7.25,"wide":123456789012345678901234567890},"list":[],"s":{"nested text that is long enough":[1,2,3]}})"},
    };
    for (const Case& c : cases) {
        JsonValue document = read(kDocument);
        c.edit(document);
        EXPECT_EQ(writeJson(document), c.written) << c.label;
        // The edited document moves as a whole, and its copy stands on its own.
        JsonValue moved = std::move(document);
        JsonValue copy = moved;
        moved = JsonValue();
        EXPECT_EQ(writeJson(copy), c.written) << c.label;
    }
}

// An unedited read document is released without a walk over its nodes; every edit that gives one of its
// nodes memory of its own must make its release look for that memory, or the memory leaks (which the
// sanitizer builds report). Each case edits one document while another, read before, stays unedited.
TEST(JsonValue, EditsThatGiveADocumentsNodesMemoryAreFreedWithIt) {
    constexpr const char* kSmall = R"({"empty":[],"list":[1,"short",{"k":true}],"none":{},"s":"short"})";
    constexpr const char* kLong = "a text long enough to need memory of its own";
    struct Case {
        const char* label;
        void (*edit)(JsonValue& document);
        const char* written;
    };
    const Case cases[] = {
        {"a long text assigned over a short one",
         [](JsonValue& d) { d.find("list")->ifArray()->at(0) = JsonValue(kLong); },
         R"({"empty":[],"list":["a text long enough to need memory of its own","short",{"k":true}],"none":{},"s":"short"})"},
        {"an empty list and object of the document filled",
         [](JsonValue& d) {
             d.find("empty")->ifArray()->push_back(JsonValue(kLong));
             (*d.find("none")->ifObject())["k"] = JsonValue(kLong);
         },
         R"({"empty":["a text long enough to need memory of its own"],"list":[1,"short",{"k":true}],"none":{"k":"a text long enough to need memory of its own"},"s":"short"})"},
        {"a list cleared and filled again",
         [](JsonValue& d) {
             JsonArray& list = *d.find("list")->ifArray();
             list.clear();
             list.push_back(JsonValue(kLong));
         },
         R"({"empty":[],"list":["a text long enough to need memory of its own"],"none":{},"s":"short"})"},
        {"a value moved out and another moved in",
         [](JsonValue& d) {
             JsonValue taken = std::move(*d.find("s"));
             *d.find("s") = JsonArray{JsonValue(kLong)};
         },
         R"({"empty":[],"list":[1,"short",{"k":true}],"none":{},"s":["a text long enough to need memory of its own"]})"},
        {"a key given a long text",
         [](JsonValue& d) {
             d.find("list")->ifArray()->at(2).ifObject()->begin()->first = JsonKey("k and a long tail to need memory");
         },
         R"({"empty":[],"list":[1,"short",{"k and a long tail to need memory":true}],"none":{},"s":"short"})"},
        {"the root grown, then given a member in the room it made",
         [](JsonValue& d) {
             d.ifObject()->erase("s");
             d.ifObject()->emplace("a", JsonValue(1));
             d.ifObject()->erase("a");
             d.ifObject()->emplace("z", JsonValue(kLong));
         },
         R"({"empty":[],"list":[1,"short",{"k":true}],"none":{},"z":"a text long enough to need memory of its own"})"},
    };
    for (const Case& c : cases) {
        const JsonValue unedited = read(kDocument);
        JsonValue document = read(kSmall);
        c.edit(document);
        EXPECT_EQ(writeJson(document), c.written) << c.label;
        EXPECT_EQ(unedited, read(kDocument)) << c.label;
    }
}
