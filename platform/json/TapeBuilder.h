#pragma once

// Builds a JsonValue tree from simdjson's DOM tape. Internal to the JSON reader's sources; not installed.

#include <simdjson.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>

#include "platform/json/JsonReader.h"
#include "platform/json/JsonValue.h"
#include "platform/json/Tape.h"
#include "platform/json/TapeLevel.h"

namespace orbelan::platform::jsonread {

class TapeBuilder {
public:
    TapeBuilder(Tape& tape, std::deque<TapeLevel>& levels) : tape_(tape), levels_(levels) {}

    // Builds the value at the tape's place into out (null), or only passes over it, checking it, when out
    // is nullptr; false when the document needs the other reader.
    bool build(JsonValue* out) { return build(tape_.index, out); }

private:
    using Type = Tape::Type;

    TapeLevel& level() {
        if (levels_.size() <= tape_.depth) levels_.resize(tape_.depth + 1);
        return levels_[tape_.depth];
    }

    // Builds the value at tape[index] into out (null), or only passes over it when out is nullptr, and
    // moves index past it. Nesting is bounded by maxDepth, so this recursion is bounded too.
    bool build(std::size_t& index, JsonValue* out);

    // The keys are sorted before the values are built, straight into their places in the object's one
    // allocation; a member whose key comes again later is only passed over.
    bool buildObject(std::size_t& index, JsonValue* out);

    Tape& tape_;
    std::deque<TapeLevel>& levels_;
};

// The tree of a plain document through the DOM tape, or nothing when the on-demand reader must decide.
std::optional<JsonValue> readTreeFromTape(std::string_view bytes, const JsonReadOptions& options);

}  // namespace orbelan::platform::jsonread
