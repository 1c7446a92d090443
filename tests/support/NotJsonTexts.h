#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/json/Coding.h"
#include "platform/testing/JsonReadingPaths.h"

namespace orbelan::testsupport {

/// A text that is not JSON, and how a reader that passes over values without checking them takes it for JSON.
struct NotJsonText {
    std::string_view text;
    std::string_view how;
    /// Whether it is refused only when a bare text, number, Boolean or null is allowed at the top level
    /// (without that it is refused for its top level alone).
    bool fragment = false;
};

/// One row per way such a reader was fooled, each found by holding the reader to a strict one.
inline constexpr NotJsonText kNotJsonTexts[] = {
    {R"({"a":"b":}})", "a member's text followed by a colon passes for a key, and a second brace closes the object"},
    {R"({"x":1,"a":"b":}})", "the same after a member read before it"},
    {R"({"name":"oe":}})", "the same under another key"},
    {R"(["a":1]])", "an element's text followed by a colon and a value"},
    {R"({"unknown":["b":}],"id":"x"})", "inside an array, its brackets matched by the brace after the colon"},
    {R"({"x":"b":{"c":]}})", "after the colon only brackets are counted, matched or not"},
    {R"({"x":"b":[tru,01,-,1.,"\q",1:2,]}})", "nor is anything after the colon checked"},
    {"{\"i\" : \"http://\" :\n 0 }}", "with blanks around the colons"},
    {R"({"a":{"b":"c":1},"d":2}})", "a nested object's member"},
    {"falser", "a Boolean at the top level with letters after it", true},
    {"nullx ", "a null at the top level with a letter and a blank after it", true},
};

/// Expects the model to decode from body on every first read, and each text that is not JSON to be refused on every
/// first read as unreadable, with the reader's reason: the faulty forms of body given, and the texts above.
template <class Model>
void expectOnlyJsonDecodes(std::string_view body, std::initializer_list<std::string_view> faulty) {
    constexpr std::string_view kNotJson = "The given data was not valid JSON: ";
    std::vector<std::string_view> texts(faulty);
    for (const NotJsonText& row : kNotJsonTexts) texts.push_back(row.text);
    for (const orbelan::testing::JsonFirstRead& first : orbelan::testing::kJsonFirstReads) {
        const char* const name = first.name;
        platform::json::DecodeOptions options;
        options.read = first.options();
        auto decoded = platform::json::decodeText<Model>(body, options);
        EXPECT_TRUE(decoded.hasValue()) << name << ": " << (decoded ? "" : decoded.error().description());
        for (std::string_view text : texts) {
            auto refused = platform::json::decodeText<Model>(text, options);
            ASSERT_FALSE(refused.hasValue()) << name << " decoded " << text;
            const platform::json::CodingError& error = refused.error();
            EXPECT_EQ(error.kind, platform::json::CodingError::Kind::dataCorrupted) << name << ": " << text;
            EXPECT_TRUE(error.message.starts_with(kNotJson) && error.message.size() > kNotJson.size())
                << name << ": " << text << ": " << error.description();
        }
    }
}

}  // namespace orbelan::testsupport
