// Reads arbitrary bytes through every reading path of the kit (the whole-document reader; the on-demand reader
// with visits that read, skip or leave the value or its members; the reads that start from simdjson's DOM tape or
// from a walk of the text; and the decoders of the bid response, the container and native markup on each of those)
// and holds each answer to an independent strict recogniser's: bytes that are not one JSON text are refused
// everywhere, with a reason, and JSON is read everywhere, unless a limit the reader names refuses it in the limit's
// own words: the nesting depth, the document's size, a number beyond the decimal range, or a top-level text,
// number, Boolean or null where the read does not allow one.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Models/OpenRTB/BidResponse.h"
#include "orbelan/Models/OpenRTB/NativeAdResponse.h"
#include "platform/json/Coding.h"
#include "platform/json/JsonReader.h"
#include "platform/testing/JsonReadingPaths.h"
#include "platform/testing/StrictJson.h"

namespace {

namespace json = orbelan::platform::json;
using orbelan::platform::JsonInput;
using orbelan::platform::JsonReadError;
using orbelan::platform::JsonReadOptions;
using orbelan::platform::JsonValue;
using orbelan::testing::StrictJsonVerdict;

// Numbers from 10^164 up may be refused: the decimal keeps 38 digits and exponents up to 127, and a longer
// mantissa just under 10^165 rounds up to it.
constexpr std::int64_t kFirstOrderOutOfRange = 164;
constexpr std::int64_t kFirstOrderRefused = 165;

[[noreturn]] void fail(const char* path, const std::string& what, std::string_view bytes,
                       const StrictJsonVerdict& verdict) {
    std::fprintf(stderr, "%s: %s (strict reader: %s)\n%.*s\n", path, what.c_str(),
                 verdict.valid ? "JSON" : verdict.fault.c_str(), static_cast<int>(bytes.size()), bytes.data());
    std::abort();
}

// The recogniser is held to simdjson's DOM parser, which validates in full too: where the two differ on anything
// but a number simdjson holds in neither a double nor a 64-bit integer, or nesting past its own limit, the
// recogniser is at fault.
void checkRecogniser(std::string_view bytes, const StrictJsonVerdict& verdict) {
    static simdjson::dom::parser parser;
    const simdjson::padded_string padded(bytes);
    simdjson::dom::element root;
    const simdjson::error_code error = parser.parse(padded).get(root);
    if (error == simdjson::SUCCESS) {
        if (!verdict.valid) fail("simdjson's DOM parser", "read what the strict reader refuses", bytes, verdict);
        return;
    }
    const bool limit = error == simdjson::NUMBER_ERROR || error == simdjson::DEPTH_ERROR;
    if (verdict.valid && !limit) {
        fail("simdjson's DOM parser", std::string("refused: ") + simdjson::error_message(error), bytes, verdict);
    }
}

// The words of each limit that refuses this JSON text under options; none when it must be read.
std::vector<std::string_view> limitsMet(std::string_view bytes, const StrictJsonVerdict& verdict,
                                        const JsonReadOptions& options, bool& mustRefuse) {
    std::vector<std::string_view> limits;
    mustRefuse = false;
    const auto limit = [&](bool met, bool refuses, std::string_view words) {
        if (!met) return;
        limits.push_back(words);
        mustRefuse = mustRefuse || refuses;
    };
    limit(bytes.size() > options.maxBytes, true, "document too large");
    limit(verdict.depth > options.maxDepth, true, "document nested too deeply");
    limit(verdict.largestOrder >= kFirstOrderOutOfRange, verdict.largestOrder >= kFirstOrderRefused,
          "number out of range");
    limit(verdict.scalarRoot && !options.allowFragments, true, "top level must be an object or an array");
    return limits;
}

// Holds one path's answer (its error, or none when it read the bytes) to the recogniser's verdict.
void judge(const char* path, const std::optional<std::string>& error, std::string_view bytes,
           const StrictJsonVerdict& verdict, const JsonReadOptions& options) {
    if (!verdict.valid) {
        if (!error) fail(path, "read bytes that are not JSON", bytes, verdict);
        if (error->empty()) fail(path, "refused them without a reason", bytes, verdict);
        return;
    }
    bool mustRefuse = false;
    const std::vector<std::string_view> limits = limitsMet(bytes, verdict, options, mustRefuse);
    if (!error) {
        if (mustRefuse) fail(path, "read JSON beyond its limits", bytes, verdict);
        return;
    }
    for (std::string_view words : limits) {
        if (*error == words) return;
    }
    fail(path, "refused JSON within its limits: " + *error, bytes, verdict);
}

std::optional<std::string> messageOf(const std::optional<JsonReadError>& error) {
    if (!error) return std::nullopt;
    return error->message;
}

// Every path for one set of read options.
void readEveryWay(std::string_view bytes, const StrictJsonVerdict& verdict, const JsonReadOptions& options) {
    auto whole = orbelan::platform::readJson(bytes, options);
    judge("readJson", whole ? std::nullopt : std::optional<std::string>(whole.error().message), bytes, verdict,
          options);

    for (const orbelan::testing::JsonVisit& v : orbelan::testing::kJsonVisits) {
        const std::string onDemandPath = std::string("on demand, ") + v.name;
        judge(onDemandPath.c_str(), messageOf(orbelan::platform::readJsonDocument(bytes, options, v.visit)), bytes,
              verdict, options);
        for (const orbelan::testing::JsonFirstRead& first : orbelan::testing::kJsonFirstReads) {
            const std::string path = first.name + std::string(", ") + v.name;
            const JsonReadOptions read = first.options(options);
            judge(path.c_str(),
                  messageOf(orbelan::platform::readJsonDocument(bytes, bytes.size(), read, v.visit, [] {})), bytes,
                  verdict, read);
        }
    }
}

// A model decoder on each path: refuses what is not JSON as such, and never calls JSON within the reader's limits
// "not valid JSON" (a model may still refuse it for its own reasons).
template <class Model>
void decodeEveryWay(const char* model, std::string_view bytes, const StrictJsonVerdict& verdict) {
    static constexpr std::string_view kNotJson = "The given data was not valid JSON: ";
    for (const orbelan::testing::JsonFirstRead& first : orbelan::testing::kJsonFirstReads) {
        const std::string path = std::string(model) + ", " + first.name;
        json::DecodeOptions options;
        options.read = first.options();
        auto decoded = json::decodeText<Model>(bytes, options);
        std::optional<std::string> error;
        if (!decoded) {
            const json::CodingError& coding = decoded.error();
            const bool unreadable =
                coding.kind == json::CodingError::Kind::dataCorrupted && coding.message.starts_with(kNotJson);
            if (!verdict.valid && !unreadable)
                fail(path.c_str(), "refused bytes that are not JSON as a model: " + coding.message, bytes, verdict);
            if (unreadable) error = coding.message.substr(kNotJson.size());
        }
        if (verdict.valid && !error) continue;
        judge(path.c_str(), error, bytes, verdict, options.read);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const StrictJsonVerdict verdict = orbelan::testing::checkStrictJson(bytes);
    checkRecogniser(bytes, verdict);
    JsonReadOptions strict;
    JsonReadOptions fragments;
    fragments.allowFragments = true;
    fragments.maxDepth = 4;
    JsonReadOptions small;
    small.maxBytes = 48;
    small.maxDepth = 1;
    for (const JsonReadOptions& options : {strict, fragments, small}) readEveryWay(bytes, verdict, options);
    decodeEveryWay<orbelan::BidResponse>("bid response", bytes, verdict);
    decodeEveryWay<orbelan::Container>("container", bytes, verdict);
    decodeEveryWay<orbelan::NativeAdResponse>("native markup", bytes, verdict);
    return 0;
}
