#pragma once

// The reads of JsonInput from a document's text walked by the scan reader, without simdjson's index.
// Each is made for each value of a document and has one caller, the JsonInput method that dispatches
// to it, so each is forced inline there, as the tape's reads are. Internal to the JSON reader's
// sources; not installed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FunctionRef.h"
#include "platform/json/Decimal.h"
#include "platform/json/JsonInputAccess.h"
#include "platform/json/JsonReader.h"
#include "platform/json/ScanReader.h"

namespace orbelan::platform::jsonread {

// Reads of the value at start, each the same as the on-demand reader's read of it or false (and the
// whole read is done again on that reader).

[[gnu::always_inline]] inline bool scanBool(ScanReader& reader, const char* start, bool& out) {
    if (!reader.isNext(start)) return reader.fail();
    out = reader.byteAt(start) == 't';
    return reader.literal(out ? "true" : "false");
}

[[gnu::always_inline]] inline bool scanNumber(ScanReader& reader, const char* start, Decimal& out) {
    std::string_view token;
    if (!reader.isNext(start) || !reader.number(token)) return reader.fail();
    auto number = Decimal::parse(token);
    if (!number) return reader.fail();
    out = *number;
    return true;
}

[[gnu::always_inline]] inline bool scanInteger(ScanReader& reader, const char* start, std::int64_t& out, bool& whole,
                                               Decimal& exact) {
    if (!reader.isNext(start)) return reader.fail();
    if (reader.shortInteger(out)) {
        whole = true;
        return true;
    }
    std::string_view token;
    std::string error;
    if (!reader.number(token) || !integerOfText(token, out, whole, exact, error)) {
        return reader.fail();
    }
    return true;
}

[[gnu::always_inline]] inline bool scanString(ScanReader& reader, const char* start, std::string_view& out) {
    if (!reader.isNext(start) || reader.byteAt(start) != '"') return reader.fail();
    return reader.text(out, ScanReader::Keep::always);
}

// Passes over what a visit left of the value that starts at start.
inline bool scanPassOver(ScanReader& reader, const char* start) {
    if (reader.failed()) return false;
    if (reader.at() != start) return true;
    return reader.build(nullptr);
}

[[gnu::always_inline]] inline bool scanObject(ScanReader& reader, const char* start,
                                              FunctionRef<bool(std::string_view, JsonInput&)> visit) {
    if (!reader.isNext(start) || reader.byteAt(start) != '{' || !reader.open()) return reader.fail();
    if (reader.close('}')) return true;
    JsonInput member = JsonInputAccess::make();  // made once and bound to each member: making one zero-fills it
    do {
        std::string_view key;
        if (!reader.key(key)) return false;
        const char* const value = reader.at();
        JsonInputAccess::bind(member, reader, value);
        if (!visit(key, member) || !scanPassOver(reader, value)) return reader.fail();
    } while (reader.next());
    return reader.close('}') || reader.fail();
}

// As scanObject, for a caller that guesses each key: expected() gives the key it expects next, one that holds
// nothing a text escapes or checks, or nullptr. When that key is next it is compared where it lies instead of
// read as a text, and visitExpected(member) is called instead of visit(key, member).
template <class Expected, class VisitExpected, class Visit>
[[gnu::always_inline]] inline bool scanGuessedObject(ScanReader& reader, const char* start, Expected&& expected,
                                                     VisitExpected&& visitExpected, Visit&& visit) {
    if (!reader.isNext(start) || reader.byteAt(start) != '{' || !reader.open()) return reader.fail();
    if (reader.close('}')) return true;
    JsonInput member = JsonInputAccess::make();
    do {
        const std::string_view* const guess = expected();
        const bool guessed = guess != nullptr && reader.keyIs(*guess);
        std::string_view key;
        if (!guessed && (reader.failed() || !reader.key(key))) return false;
        const char* const value = reader.at();
        JsonInputAccess::bind(member, reader, value);
        if (!(guessed ? visitExpected(member) : visit(key, member)) || !scanPassOver(reader, value))
            return reader.fail();
    } while (reader.next());
    return reader.close('}') || reader.fail();
}

[[gnu::always_inline]] inline bool scanArray(ScanReader& reader, const char* start,
                                             FunctionRef<bool(JsonInput&)> visit) {
    if (!reader.isNext(start) || reader.byteAt(start) != '[' || !reader.open()) return reader.fail();
    if (reader.close(']')) return true;
    JsonInput element = JsonInputAccess::make();
    do {
        const char* const value = reader.at();
        JsonInputAccess::bind(element, reader, value);
        if (!visit(element) || !scanPassOver(reader, value)) return reader.fail();
    } while (reader.next());
    return reader.close(']') || reader.fail();
}

[[gnu::always_inline]] inline bool scanTree(ScanReader& reader, const char* start, JsonValue* out) {
    if (!reader.isNext(start)) return reader.fail();
    return reader.build(out);
}

// Reads the document by walking its text: done, declined before visit ran (the document is not one
// this reader takes, a fragment say), or to be done again on the on-demand reader.
FirstRead readFromScan(std::string_view bytes, const JsonReadOptions& options,
                       FunctionRef<void(JsonInput& root)> visit);

}  // namespace orbelan::platform::jsonread
