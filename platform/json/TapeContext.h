#pragma once

// What a read of JsonInput from simdjson's DOM tape shares. Internal to the JSON reader's sources; not
// installed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/json/JsonValue.h"
#include "platform/json/Tape.h"
#include "platform/json/TapeLevel.h"

namespace orbelan::platform::jsonread {

// What a read from the tape shares. Any read it cannot give exactly as the on-demand reader would gives
// false and marks the whole read to be done again on that reader.
struct TapeContext {
    Tape& tape;
    std::deque<TapeLevel>& levels;
    bool redo = false;

    bool fail() {
        redo = true;
        return false;
    }
    // Whether the value at start is the next one to read: reads come in document order, once each.
    bool at(std::size_t start) const { return !redo && tape.index == start; }
    // Steps past a value that took one tape word (two for a number) and one structural character.
    bool step(std::size_t words) {
        tape.index += words;
        ++tape.structural;
        return true;
    }
};

// The kind of the value each tape type starts, by the type's byte; kNoKind for a word that starts none. Looked up
// for every member and element, where a switch costs a jump through a table of its own.
inline constexpr std::uint8_t kNoKind = 0xFF;
inline constexpr auto kTapeKinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    kinds.fill(kNoKind);
    const auto set = [&](char type, JsonValue::Kind kind) {
        kinds[static_cast<unsigned char>(type)] = static_cast<std::uint8_t>(kind);
    };
    set('{', JsonValue::Kind::object);
    set('[', JsonValue::Kind::array);
    set('"', JsonValue::Kind::string);
    for (char type : {'l', 'u', 'd'}) set(type, JsonValue::Kind::number);
    for (char type : {'t', 'f'}) set(type, JsonValue::Kind::boolean);
    set('n', JsonValue::Kind::null);
    return kinds;
}();

inline bool kindOfTapeType(char type, JsonValue::Kind& out) {
    const std::uint8_t kind = kTapeKinds[static_cast<unsigned char>(type)];
    out = static_cast<JsonValue::Kind>(kind);
    return kind != kNoKind;
}

}  // namespace orbelan::platform::jsonread
