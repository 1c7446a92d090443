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

// The steps of a walk over the members of the object at tape index at, for a loop of a caller's own (a model's
// decoder reads some values straight into its fields): open(), then while more(): key(out), a read of the value
// at value(), and next(), which passes over what that read left; then close(). A step that fails gives false;
// fail() then marks the whole read to be done again on the on-demand reader.
class TapeObject {
public:
    TapeObject(TapeContext& context, std::size_t at) : context_(context), tape_(context.tape), object_(at) {}

    [[gnu::always_inline]] bool open() {
        if (!context_.at(object_) || tape_.typeAt(object_) != '{' || tape_.depth >= tape_.maxDepth) return false;
        ++tape_.depth;
        ++tape_.index;
        ++tape_.structural;  // {
        return true;
    }
    [[gnu::always_inline]] bool more() const { return tape_.typeAt(tape_.index) != '}'; }
    [[gnu::always_inline]] bool key(std::string_view& out) {
        if (tape_.typeAt(tape_.index) != '"') return false;
        out = tape_.textAt(tape_.index);
        ++tape_.index;
        tape_.structural += 2;  // the key and its colon
        value_ = tape_.index;
        return true;
    }
    // The tape index of the member's value.
    std::size_t value() const { return value_; }
    [[gnu::always_inline]] bool next() {
        if (!passOver(context_, value_)) return false;
        if (tape_.typeAt(tape_.index) != '}') ++tape_.structural;  // ,
        return true;
    }
    [[gnu::always_inline]] bool close() {
        --tape_.depth;
        return context_.step(1);  // }
    }
    bool fail() { return context_.fail(); }

protected:
    TapeContext& context_;
    Tape& tape_;

private:
    std::size_t object_;
    std::size_t value_ = 0;
};

// visit(key, start) is given the tape index of the member's value.
template <class Visit>
[[gnu::always_inline]] inline bool tapeObject(TapeContext& context, std::size_t at, Visit&& visit) {
    TapeObject object(context, at);
    if (!object.open()) return object.fail();
    while (object.more()) {
        std::string_view key;
        if (!object.key(key) || !visit(key, object.value()) || !object.next()) return object.fail();
    }
    return object.close();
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
