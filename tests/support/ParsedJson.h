#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "platform/json/JsonReader.h"

namespace orbelan::testsupport {

/// Reads JSON text written by a test; unreadable text fails the test and gives null.
inline platform::JsonValue parse(std::string_view text) {
    auto value = platform::readJson(text);
    EXPECT_TRUE(value.hasValue()) << text;
    return value.hasValue() ? *value : platform::JsonValue();
}

}  // namespace orbelan::testsupport

#include <simdjson.h>

#include <string>
#include <vector>

namespace orbelan::testsupport {

/// The keys of a JSON text's top-level object in the order the text holds them (the kit's own
/// reader sorts them); unreadable text or another top level fails the test and gives none.
inline std::vector<std::string> memberOrder(std::string_view text) {
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    if (parser.parse(simdjson::padded_string(text)).get_object().get(object) != simdjson::SUCCESS) {
        ADD_FAILURE() << "not a JSON object: " << text;
        return {};
    }
    std::vector<std::string> keys;
    for (auto field : object) keys.emplace_back(field.key);
    return keys;
}

}  // namespace orbelan::testsupport
