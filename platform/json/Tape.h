#pragma once

// A walk in document order over simdjson's DOM tape. Internal to the JSON reader's sources; not installed.

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/json/Decimal.h"

namespace orbelan::platform::jsonread {

// A whole document read into a tree, and a model decoded from a document of up to a moderate size, go
// first through simdjson's DOM parse, which the library runs with the best kernel the processor has
// (the on-demand reader, compiled into the kit, gets only the portable one). Keys and texts on its tape
// are unescaped, containers know where they end, and a tree's containers get their one allocation
// before their children are built in place. Numbers keep their exact decimal: integers come exact from
// the tape, and every other number is read again from its own text, found through stage 1's index of
// structural characters (one per value, bracket, colon and comma, in document order). Any document this
// path does not take as it is (an error, a fragment, too deep, a number out of the decimal range) goes
// through the on-demand reader, which gives the error.

// A DOM parse's tape and the document it came from, with the place a walk in document order has
// reached in both: the next value's tape index, and its first structural character.
struct Tape {
    using Type = simdjson::internal::tape_type;

    Tape(const simdjson::dom::parser& parser, std::string_view input, std::size_t maxDepth)
        : words(parser.doc.tape.get()),
          strings(parser.doc.string_buf.get()),
          structurals(parser.implementation->structural_indexes.get()),
          structuralCount(parser.implementation->n_structural_indexes),
          input(input),
          maxDepth(maxDepth) {}

    char typeAt(std::size_t at) const { return static_cast<char>(words[at] >> 56); }
    std::uint64_t payloadAt(std::size_t at) const { return words[at] & simdjson::internal::JSON_VALUE_MASK; }

    // How many elements or members the container at at holds, as the tape counts them: saturated at
    // 2^24 - 1.
    std::size_t countAt(std::size_t at) const { return (payloadAt(at) >> 32) & 0xFFFFFF; }

    std::string_view textAt(std::size_t at) const {
        const std::uint8_t* start = strings + payloadAt(at);
        std::uint32_t length = 0;
        std::memcpy(&length, start, sizeof length);
        return std::string_view(reinterpret_cast<const char*>(start + sizeof length), length);
    }

    // The own text of the number at the current structural character; false when there is none.
    bool numberText(std::string_view& out) const {
        if (structural >= structuralCount) return false;
        const std::size_t start = structurals[structural];
        if (start >= input.size()) return false;
        std::size_t end = start;
        while (end < input.size() && isNumberCharacter(input[end])) ++end;
        out = input.substr(start, end - start);
        return true;
    }

    // The number at the current structural character, exactly; false when it has no exact decimal.
    bool exactNumber(Decimal& out) const {
        std::string_view text;
        if (!numberText(text)) return false;
        auto number = Decimal::parse(text);
        if (!number) return false;
        out = *number;
        return true;
    }

    static bool isNumberCharacter(char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    // The tape index after the value at at.
    std::size_t after(std::size_t at) const {
        switch (static_cast<Type>(typeAt(at))) {
            case Type::START_ARRAY:
            case Type::START_OBJECT: return static_cast<std::uint32_t>(words[at]);
            case Type::INT64:
            case Type::UINT64:
            case Type::DOUBLE: return at + 2;
            default: return at + 1;
        }
    }

    const std::uint64_t* words;
    const std::uint8_t* strings;
    const std::uint32_t* structurals;
    std::uint32_t structuralCount;
    std::string_view input;
    std::size_t maxDepth;
    std::size_t depth = 0;
    std::size_t index = 1;  // words[0] is the root marker
    std::uint32_t structural = 0;
};

}  // namespace orbelan::platform::jsonread
