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
