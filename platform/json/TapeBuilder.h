#pragma once

// Builds a JsonValue tree from simdjson's DOM tape. Internal to the JSON reader's sources; not installed.

#include <simdjson.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/json/JsonReader.h"
#include "platform/json/JsonValue.h"
#include "platform/json/Tape.h"
#include "platform/json/TapeLevel.h"
#include "platform/json/TreeBuild.h"

namespace orbelan::platform::jsonread {

class TapeBuilder {
public:
    TapeBuilder(Tape& tape, std::deque<TapeLevel>& levels) : tape_(tape), levels_(levels) {}

    // Builds the value at the tape's place into out (null), or only passes over it, checking it, when out
    // is nullptr; false when the document needs the other reader.
    bool build(JsonValue* out);

private:
    using Type = Tape::Type;

    TapeLevel& level() {
        if (levels_.size() <= tape_.depth) levels_.resize(tape_.depth + 1);
        return levels_[tape_.depth];
    }

    // Builds the value at tape[index] into out (a place holding nothing), or only passes over it when out
    // is nullptr, and moves index past it. Nesting is bounded by maxDepth, so this recursion is bounded too.
    bool build(std::size_t& index, JsonValue* out);

    // A number at out: in the tree's arena when the tree has one.
    void number(JsonValue* out, const Decimal& value) {
        if (tree_ != nullptr) {
            tree_->number(out, value);
        } else {
            std::construct_at(out, value);
        }
    }

    // The elements of the list at tape[at].
    std::size_t countOfArray(std::size_t at) const;

    // The keys are sorted before the values are built, straight into their places in the object's one
    // allocation; a member whose key comes again later is only passed over.
    bool buildObject(std::size_t& index, JsonValue* out);

    Tape& tape_;
    std::deque<TapeLevel>& levels_;
    TreeBuild* tree_ = nullptr;  // where the containers and longer texts of a tree being built go
};

// The tree of a plain document through the DOM tape, or nothing when the on-demand reader must decide.
std::optional<JsonValue> readTreeFromTape(std::string_view bytes, const JsonReadOptions& options);

}  // namespace orbelan::platform::jsonread
