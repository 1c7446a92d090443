#pragma once

// The ways a caller reads a document with the kit's JSON reader, for tests and fuzz targets that try each:
// the visits it makes of the top-level value, and where the read that may start again on demand starts.
// Header-only, so that fuzz targets need no library.

#include <cstddef>
#include <limits>
#include <string_view>

#include "platform/json/JsonReader.h"
#include "platform/json/JsonValue.h"

namespace orbelan::testing {

/// A visit of a document's top-level value.
struct JsonVisit {
    const char* name;
    void (*visit)(platform::JsonInput& root);
};

/// Visits that read the value as a tree, skip it, leave it, and walk an object's members or an array's elements
/// but leave each; the reader checks the whole document whichever it meets.
inline constexpr JsonVisit kJsonVisits[] = {
    {"read",
     [](platform::JsonInput& root) {
         platform::JsonValue tree;
         root.readTree(tree);
     }},
    {"skipped", [](platform::JsonInput& root) { root.skip(); }},
    {"left unread", [](platform::JsonInput&) {}},
    {"its members left unread",
     [](platform::JsonInput& root) {
         platform::JsonValue::Kind kind;
         if (!root.kind(kind)) return;
         if (kind == platform::JsonValue::Kind::object)
             root.readObject([](std::string_view, platform::JsonInput&) { return true; });
         if (kind == platform::JsonValue::Kind::array) root.readArray([](platform::JsonInput&) { return true; });
     }},
};

/// Where a read that may start again on demand (a model's decode, say) starts: from simdjson's tape, from a walk of
/// the text, or on demand, as JsonReadOptions' tapeLimit and scanLimit choose.
struct JsonFirstRead {
    const char* name;
    std::size_t tapeLimit;
    std::size_t scanLimit;

    /// The options with this first read.
    platform::JsonReadOptions options(platform::JsonReadOptions read = {}) const {
        read.tapeLimit = tapeLimit;
        read.scanLimit = scanLimit;
        return read;
    }
};

inline constexpr JsonFirstRead kJsonFirstReads[] = {
    {"tape first", std::numeric_limits<std::size_t>::max(), 0},
    {"walk first", 0, std::numeric_limits<std::size_t>::max()},
    {"on demand", 0, 0},
};

}  // namespace orbelan::testing
