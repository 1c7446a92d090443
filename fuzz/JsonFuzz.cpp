// Reads arbitrary bytes as JSON and checks that the whole-document reader, the on-demand reader, and a
// read from the tape or one that walks the text (either of which may start again on demand) agree on
// them, and that whatever reads survives a write and a second read unchanged, compact and pretty, as a
// document node and as the kit's JSON value.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "orbelan/Core/JSON.h"
#include "platform/json/JsonReader.h"
#include "platform/json/JsonWriter.h"

namespace {

using orbelan::platform::JsonReadOptions;
using orbelan::platform::JsonValue;
using orbelan::platform::readJson;
using orbelan::platform::writeJson;

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "round trip failed: %s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

// Both readers take the same documents with the same values, and refuse the others with one message.
void compareReaders(std::string_view bytes, const JsonReadOptions& options) {
    auto whole = readJson(bytes, options);
    JsonValue tree;
    auto error = orbelan::platform::readJsonDocument(bytes, options,
                                                     [&](orbelan::platform::JsonInput& root) { root.readTree(tree); });
    if (whole.hasValue() == error.has_value()) fail("the readers disagree on whether the document reads", bytes);
    if (error) {
        if (whole.error().message != error->message) fail("the readers refuse the document differently", bytes);
        return;
    }
    if (!(*whole == tree) || writeJson(*whole) != writeJson(tree))
        fail("the readers read the document differently", bytes);
}

// A read from the tape first, or one that walks the text first (with the tape's limit below the document's
// size), which starts again on demand when it must, ends as the on-demand read does.
void compareFirstRead(std::string_view bytes, JsonReadOptions options, std::size_t tapeLimit) {
    options.tapeLimit = tapeLimit;
    JsonValue onDemand;
    auto error = orbelan::platform::readJsonDocument(
        bytes, options, [&](orbelan::platform::JsonInput& root) { root.readTree(onDemand); });
    JsonValue first;
    auto firstError = orbelan::platform::readJsonDocument(
        bytes, bytes.size(), options, [&](orbelan::platform::JsonInput& root) { root.readTree(first); },
        [&] { first = JsonValue(); });
    if (error.has_value() != firstError.has_value()) fail("the first read and the on-demand read disagree", bytes);
    if (error) {
        if (error->message != firstError->message) fail("the first read refuses the document differently", bytes);
        return;
    }
    if (!(onDemand == first) || writeJson(onDemand) != writeJson(first))
        fail("the first read reads the document differently", bytes);
}

void roundTrip(std::string_view bytes, const JsonReadOptions& options) {
    compareReaders(bytes, options);
    compareFirstRead(bytes, options, bytes.size());
    if (!bytes.empty()) compareFirstRead(bytes, options, bytes.size() - 1);
    auto first = readJson(bytes, options);
    if (!first) return;
    for (bool pretty : {false, true}) {
        const std::string text = writeJson(*first, {pretty});
        auto second = readJson(text, options);
        if (!second) fail(second.error().message.c_str(), text);
        if (!(*second == *first)) fail("document differs", text);
    }
    const orbelan::JSON json = orbelan::JSON::fromJsonValue(*first);
    const std::string text = json.toString();
    auto reread = readJson(text, options);
    if (!reread) fail(reread.error().message.c_str(), text);
    if (!(orbelan::JSON::fromJsonValue(std::move(*reread)) == json)) fail("JSON value differs", text);
    auto back = orbelan::JSON::fromPlatformValue(json.platformValue());
    if (!back || !(*back == json)) fail("platform form differs", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    roundTrip(bytes, JsonReadOptions{});
    JsonReadOptions fragments;
    fragments.allowFragments = true;
    roundTrip(bytes, fragments);
    return 0;
}
