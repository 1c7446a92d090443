#pragma once

// What a read of JsonInput from simdjson's DOM tape shares. Internal to the JSON reader's sources; not
// installed.

#include <cstddef>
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

inline bool kindOfTapeType(char type, JsonValue::Kind& out) {
    switch (type) {
        case '{': out = JsonValue::Kind::object; return true;
        case '[': out = JsonValue::Kind::array; return true;
        case '"': out = JsonValue::Kind::string; return true;
        case 'l': case 'u': case 'd': out = JsonValue::Kind::number; return true;
        case 't': case 'f': out = JsonValue::Kind::boolean; return true;
        case 'n': out = JsonValue::Kind::null; return true;
        default: return false;
    }
}

}  // namespace orbelan::platform::jsonread
