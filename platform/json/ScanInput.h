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

// The steps of a walk over the members of the object whose text starts at start, for a loop of a caller's own (a
// model's decoder reads some values straight into its fields): open(), then while more(): key(out), a read of
// the value at value(), and next(), which passes over what that read left; then close(). A step that fails gives
// false; fail() then marks the whole read to be done again on the on-demand reader.
class ScanObject {
public:
    ScanObject(ScanReader& reader, const char* start) : reader_(reader), object_(start) {}

    [[gnu::always_inline]] bool open() {
        if (!reader_.isNext(object_) || reader_.byteAt(object_) != '{' || !reader_.open()) return false;
        empty_ = reader_.close('}');
        more_ = !empty_;
        return true;
    }
    [[gnu::always_inline]] bool more() const { return more_; }
    [[gnu::always_inline]] bool key(std::string_view& out) {
        if (reader_.failed() || !reader_.key(out)) return false;
        value_ = reader_.at();
        return true;
    }
    // Where the member's value starts.
    const char* value() const { return value_; }
    [[gnu::always_inline]] bool next() {
        if (!scanPassOver(reader_, value_)) return false;
        more_ = reader_.next();
        return true;
    }
    [[gnu::always_inline]] bool close() { return empty_ || reader_.close('}') || reader_.fail(); }
    bool fail() { return reader_.fail(); }

protected:
    ScanReader& reader_;
    const char* value_ = nullptr;

private:
    const char* object_;
    bool empty_ = false;
    bool more_ = false;
};

[[gnu::always_inline]] inline bool scanObject(ScanReader& reader, const char* start,
                                              FunctionRef<bool(std::string_view, JsonInput&)> visit) {
    ScanObject object(reader, start);
    if (!object.open()) return object.fail();
    JsonInput member = JsonInputAccess::make();  // made once and bound to each member: making one zero-fills it
    while (object.more()) {
        std::string_view key;
        if (!object.key(key)) return object.fail();
        JsonInputAccess::bind(member, reader, object.value());
        if (!visit(key, member) || !object.next()) return object.fail();
    }
    return object.close();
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
