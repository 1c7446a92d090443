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

    // The number at at as a float, read without a Decimal when that gives the same float: an integer within
    // 2^24, or a text of at most seven digits and no exponent. Both the digits and the power of ten are exact
    // in a float then, so one correctly rounded division gives what Decimal's nearest float gives.
    bool shortFloat(std::size_t at, float& out) const {
        if (typeAt(at) == 'l') {
            std::int64_t value = 0;
            std::memcpy(&value, &words[at + 1], sizeof value);
            if (value < -(1 << 24) || value > (1 << 24)) return false;
            out = static_cast<float>(value);
            return true;
        }
        if (typeAt(at) != 'd' || structural >= structuralCount) return false;
        const char* p = input.data() + structurals[structural];
        const char* const end = input.data() + input.size();
        const bool negative = p < end && *p == '-';
        if (negative) ++p;
        std::uint32_t digits = 0;
        int count = 0;
        int fraction = -1;  // digits after the point, once it is met
        for (; p < end; ++p) {
            if (*p >= '0' && *p <= '9') {
                if (++count > 7) return false;
                digits = digits * 10 + static_cast<std::uint32_t>(*p - '0');
                if (fraction >= 0) ++fraction;
            } else if (*p == '.' && fraction < 0) {
                fraction = 0;
            } else {
                break;
            }
        }
        if (p < end && (*p == 'e' || *p == 'E')) return false;
        static constexpr float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
        const float value = static_cast<float>(digits) / kPowers[fraction < 0 ? 0 : fraction];
        out = negative && digits != 0 ? -value : value;  // Decimal has no negative zero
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
