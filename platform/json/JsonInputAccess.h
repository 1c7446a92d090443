#pragma once

// How the JSON reader's sources make a JsonInput and reach what it stands for: a value or a document of
// the on-demand reader, a place on the DOM tape, or a place in the text the scan reader walks. Internal
// to those sources; not installed.

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/json/JsonReadContext.h"
#include "platform/json/JsonReader.h"
#include "platform/json/JsonTapeSwitch.h"
#include "platform/json/OnDemandReader.h"
#include "platform/json/ScanReader.h"
#if ORBELAN_JSON_TAPE
#include "platform/json/TapeContext.h"
#endif

namespace orbelan::platform {

struct JsonInputAccess {
    using Source = JsonInput::Source;

    static jsonread::Context& context(JsonInput& input) { return *static_cast<jsonread::Context*>(input.context_); }
#if ORBELAN_JSON_TAPE
    static jsonread::TapeContext& tapeContext(JsonInput& input) {
        return *static_cast<jsonread::TapeContext*>(input.context_);
    }
#endif
    static bool onTape(const JsonInput& input) { return ORBELAN_JSON_TAPE && input.source_ == Source::tape; }
    static bool onScan(const JsonInput& input) { return input.source_ == Source::scan; }
    static jsonread::ScanReader& scanReader(JsonInput& input) {
        return *static_cast<jsonread::ScanReader*>(input.context_);
    }
    static const char* scanStart(const JsonInput& input) {
        const char* start = nullptr;
        std::memcpy(&start, input.handle_, sizeof start);
        return start;
    }
    static std::size_t tapeIndex(const JsonInput& input) {
        std::size_t at = 0;
        std::memcpy(&at, input.handle_, sizeof at);
        return at;
    }

    static void bind(JsonInput& input, jsonread::Context& context, jsonread::od::value& value) {
        static_assert(sizeof(jsonread::od::value) <= sizeof(input.handle_) && alignof(jsonread::od::value) <= 8);
        input.context_ = &context;
        input.source_ = Source::value;
        new (input.handle_) jsonread::od::value(value);
        input.known_ = jsonread::kindOfByte(static_cast<std::uint8_t>(*value.raw_json_token().data()), input.kind_);
    }

    static void bind(JsonInput& input, jsonread::Context& context, jsonread::od::document& document) {
        input.context_ = &context;
        input.source_ = Source::document;
        jsonread::od::document* pointer = &document;
        std::memcpy(input.handle_, &pointer, sizeof pointer);
        jsonread::od::json_type type;
        input.known_ = document.type().get(type) == simdjson::SUCCESS;
        if (input.known_) input.kind_ = jsonread::kindOf(type);
    }

#if ORBELAN_JSON_TAPE
    // The value at tape index at.
    static void bind(JsonInput& input, jsonread::TapeContext& context, std::size_t at) {
        input.context_ = &context;
        input.source_ = Source::tape;
        std::memcpy(input.handle_, &at, sizeof at);
        input.known_ = jsonread::kindOfTapeType(context.tape.typeAt(at), input.kind_);
    }
#endif

    // The value whose text starts at start.
    static void bind(JsonInput& input, jsonread::ScanReader& reader, const char* start) {
        input.context_ = &reader;
        input.source_ = Source::scan;
        std::memcpy(input.handle_, &start, sizeof start);
        input.known_ = jsonread::kindOfByte(static_cast<std::uint8_t>(reader.byteAt(start)), input.kind_);
    }

    // Calls f with the value or the document the input stands for.
    template <class F>
    static auto with(JsonInput& input, F&& f) {
        if (input.source_ == Source::document) {
            jsonread::od::document* document = nullptr;
            std::memcpy(&document, input.handle_, sizeof document);
            return f(*document);
        }
        return f(*std::launder(reinterpret_cast<jsonread::od::value*>(input.handle_)));
    }

    static JsonInput make() { return JsonInput(); }
};

}  // namespace orbelan::platform
