#pragma once

// The reads of JsonInput from simdjson's DOM tape. Each is made for each value of a document and has one
// caller, the JsonInput method that dispatches to it, so each is forced inline there: an inline function
// of a header is not inlined for having one caller, as a function local to that caller's file is.
// Internal to the JSON reader's sources; not installed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/FunctionRef.h"
#include "platform/json/Decimal.h"
#include "platform/json/JsonInputAccess.h"
#include "platform/json/JsonReader.h"
#include "platform/json/Tape.h"
#include "platform/json/TapeBuilder.h"
#include "platform/json/TapeContext.h"

namespace orbelan::platform::jsonread {

// Reads of a value on the tape, each the same as the on-demand reader's read of it or false (and the
// whole read is done again on that reader).

[[gnu::always_inline]] inline bool tapeBool(TapeContext& context, std::size_t at, bool& out) {
    const char type = context.tape.typeAt(at);
    if (!context.at(at) || (type != 't' && type != 'f')) return context.fail();
    out = type == 't';
    return context.step(1);
}

[[gnu::always_inline]] inline bool tapeNumber(TapeContext& context, std::size_t at, Decimal& out) {
    if (!context.at(at)) return context.fail();
    const Tape& tape = context.tape;
    switch (tape.typeAt(at)) {
        case 'l': {
            std::int64_t value = 0;
            std::memcpy(&value, &tape.words[at + 1], sizeof value);
            out = Decimal::fromInt64(value);
            break;
        }
        case 'u': out = Decimal::fromUInt64(tape.words[at + 1]); break;
        case 'd':
            if (!tape.exactNumber(out)) return context.fail();
            break;
        default: return context.fail();
    }
    return context.step(2);
}

[[gnu::always_inline]] inline bool tapeInteger(TapeContext& context, std::size_t at, std::int64_t& out, bool& whole,
                                               Decimal& exact) {
    if (!context.at(at)) return context.fail();
    const Tape& tape = context.tape;
    switch (tape.typeAt(at)) {
        case 'l':
            std::memcpy(&out, &tape.words[at + 1], sizeof out);
            whole = true;
            break;
        case 'u': {
            const std::uint64_t value = tape.words[at + 1];
            whole = value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            if (whole) {
                out = static_cast<std::int64_t>(value);
            } else {
                exact = Decimal::fromUInt64(value);
            }
            break;
        }
        case 'd': {
            std::string_view text;
            std::string error;
            if (!tape.numberText(text) || !integerOfText(text, out, whole, exact, error)) return context.fail();
            break;
        }
        default: return context.fail();
    }
    return context.step(2);
}

[[gnu::always_inline]] inline bool tapeString(TapeContext& context, std::size_t at, std::string_view& out) {
    if (!context.at(at) || context.tape.typeAt(at) != '"') return context.fail();
    out = context.tape.textAt(at);
    return context.step(1);
}

// Passes over what a visit left of the value that starts at start.
inline bool passOver(TapeContext& context, std::size_t start) {
    if (context.redo) return false;
    if (context.tape.index != start) return true;
    return TapeBuilder(context.tape, context.levels).build(nullptr) || context.fail();
}

// Generic in visit, so that a caller that walks many members (a model's decoder) gets its visit inlined
// into the loop instead of called through a FunctionRef for each member. visit(key, start) is given the
// tape index of the member's value.
template <class Visit>
[[gnu::always_inline]] inline bool tapeObject(TapeContext& context, std::size_t at, Visit&& visit) {
    Tape& tape = context.tape;
    if (!context.at(at) || tape.typeAt(at) != '{' || tape.depth >= tape.maxDepth) return context.fail();
    ++tape.depth;
    ++tape.index;
    ++tape.structural;  // {
    while (tape.typeAt(tape.index) != '}') {
        if (tape.typeAt(tape.index) != '"') return context.fail();
        const std::string_view key = tape.textAt(tape.index);
        ++tape.index;
        tape.structural += 2;  // the key and its colon
        const std::size_t start = tape.index;
        if (!visit(key, start) || !passOver(context, start)) return context.fail();
        if (tape.typeAt(tape.index) != '}') ++tape.structural;  // ,
    }
    --tape.depth;
    return context.step(1);  // }
}

[[gnu::always_inline]] inline bool tapeArray(TapeContext& context, std::size_t at,
                                             FunctionRef<bool(JsonInput&)> visit) {
    Tape& tape = context.tape;
    if (!context.at(at) || tape.typeAt(at) != '[' || tape.depth >= tape.maxDepth) return context.fail();
    ++tape.depth;
    ++tape.index;
    ++tape.structural;  // [
    JsonInput element = JsonInputAccess::make();
    while (tape.typeAt(tape.index) != ']') {
        const std::size_t start = tape.index;
        JsonInputAccess::bind(element, context, start);
        if (!visit(element) || !passOver(context, start)) return context.fail();
        if (tape.typeAt(tape.index) != ']') ++tape.structural;  // ,
    }
    --tape.depth;
    return context.step(1);  // ]
}

// Takes an array whose elements all are of the one-word or two-word tape type `type`: calls room(count), then
// each(at) for each element in order. False, with nothing taken, for any other value, so that the array is then
// read element by element.
template <class Room, class Each>
[[gnu::always_inline]] inline bool tapeScalars(TapeContext& context, std::size_t at, char type, Room&& room,
                                               Each&& each) {
    Tape& tape = context.tape;
    if (!context.at(at) || tape.typeAt(at) != '[' || tape.depth >= tape.maxDepth) return false;
    const std::size_t end = tape.after(at) - 1;  // the ]
    const std::size_t width = type == 'l' || type == 'u' || type == 'd' ? 2 : 1;
    std::size_t count = 0;
    for (std::size_t i = at + 1; i < end; i += width, ++count) {
        if (tape.typeAt(i) != type) return false;
    }
    room(count);
    for (std::size_t i = at + 1; i < end; i += width) each(i);
    tape.index = end + 1;
    tape.structural += count == 0 ? 2 : 2 * count + 1;  // the brackets, the elements and the commas between them
    return true;
}

// Takes an object whose members all hold texts: calls each(key, text) for each member in order. False, with
// nothing taken, for any other value, so that the object is then read member by member.
template <class Each>
[[gnu::always_inline]] inline bool tapeTexts(TapeContext& context, std::size_t at, Each&& each) {
    Tape& tape = context.tape;
    if (!context.at(at) || tape.typeAt(at) != '{' || tape.depth >= tape.maxDepth) return false;
    const std::size_t end = tape.after(at) - 1;  // the }
    for (std::size_t i = at + 2; i < end; i += 2) {
        if (tape.typeAt(i) != '"') return false;
    }
    for (std::size_t i = at + 1; i < end; i += 2) each(tape.textAt(i), tape.textAt(i + 1));
    const std::size_t count = (end - at - 1) / 2;
    tape.index = end + 1;
    tape.structural += count == 0 ? 2 : 4 * count + 1;  // the braces, each key, colon and text, and the commas
    return true;
}

[[gnu::always_inline]] inline bool tapeTree(TapeContext& context, std::size_t at, JsonValue* out) {
    if (!context.at(at)) return context.fail();
    return TapeBuilder(context.tape, context.levels).build(out) || context.fail();
}

// Reads the document from the DOM tape: done, declined before visit ran (the document is not one the
// tape takes as it is), or to be done again on the on-demand reader.
FirstRead readFromTape(std::string_view bytes, std::size_t readable, const JsonReadOptions& options,
                       FunctionRef<void(JsonInput& root)> visit);

}  // namespace orbelan::platform::jsonread
