#pragma once

// Builds a JsonValue tree from simdjson's DOM tape. Internal to the JSON reader's sources; not installed.

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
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

    // Where the walk is: the next tape word and the next structural character. The walk hands it from
    // call to call by value, so that it stays in registers across the stores that make the nodes; a
    // failed walk gives word nullptr.
    struct Place {
        const std::uint64_t* word;
        std::uint32_t structural;
    };

    TapeLevel& level(std::size_t depth) {
        if (levels_.size() <= depth) levels_.resize(depth + 1);
        return levels_[depth];
    }

    // Builds the value at at into out (a place holding nothing), or only passes over it when out is
    // nullptr; depth containers enclose it. Nesting is bounded by maxDepth, so the recursion is too.
    Place value(Place at, std::size_t depth, JsonValue* out);
    // value, kept inline in the loops over members and elements.
    Place element(Place at, std::size_t depth, JsonValue* out);
    // A text, number, Boolean or null into a tree being built (or passed over).
    Place scalar(Place at, JsonValue* out);
    // A text, number, Boolean or null as a whole tree: the text or wide number takes memory of its own.
    Place alone(Place at, JsonValue* out);
    Place list(Place at, std::size_t depth, JsonValue* out);
    // An object's members go straight into their places in its one allocation, in the order of the
    // shape met last at its level with the same count and first key; when a later key differs, the
    // members built so far move to the places of the object's own shape.
    Place object(Place at, std::size_t depth, JsonValue* out);
    // The members from at, one each, in the places shape gives (passed over where it has none).
    Place members(Place at, std::size_t depth, const TapeShape& shape, std::size_t first, JsonMember* members);
    // A number with a fraction or an exponent, read exactly from its own text.
    bool fractionNumber(std::uint32_t structural, JsonValue* out);

    // The elements of the list at at.
    std::size_t countOfArray(const std::uint64_t* at) const;

    Tape& tape_;
    std::deque<TapeLevel>& levels_;
    TreeBuild* tree_ = nullptr;  // where the containers and longer texts of a tree being built go
};

// The tree of a plain document through the DOM tape, or nothing when the on-demand reader must decide.
std::optional<JsonValue> readTreeFromTape(std::string_view bytes, const JsonReadOptions& options);

}  // namespace orbelan::platform::jsonread
