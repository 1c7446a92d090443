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
