// Reads arbitrary bytes through each of the JSON reader's paths (simdjson's DOM tape first, a walk of the text
// first, and the on-demand reader only) and checks that each gives the same value or the same error: as a tree,
// and decoded into a model whose fields take every shape the member loops read straight from the input (texts,
// whole numbers, floats, their optional forms), the lists and maps taken at once, and the rest through the
// fields' decoders, with its keys as they are and converted from snake case.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/Coding.h"
#include "platform/json/JsonReader.h"
#include "platform/json/JsonWriter.h"

namespace {

namespace json = orbelan::platform::json;
using orbelan::platform::Decimal;
using orbelan::platform::JsonInput;
using orbelan::platform::JsonReadOptions;
using orbelan::platform::JsonValue;

struct Inner {
    std::string text;
    std::int64_t whole = 0;
    float ratio = 0;
    std::optional<std::string> note;
    std::optional<std::int64_t> at;

    template <class Coder>
    void code(Coder& c) {
        c("text", text);
        c("whole", whole);
        c("ratio", ratio);
        c("note", note);
        c("at_time", at);
    }
};

struct Record {
    std::optional<std::string> id;
    std::optional<std::int64_t> count;
    std::optional<float> price;
    std::optional<double> ratio;
    std::optional<bool> flag;
    std::optional<Decimal> exact;
    std::optional<std::int32_t> small;
    std::optional<std::uint64_t> big;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::vector<std::int64_t>> counts;
    std::optional<std::map<std::string, std::string>> labels;
    std::optional<std::map<std::string, std::int64_t>> totals;
    std::optional<JsonValue> ext;
    std::optional<Inner> inner;
    std::optional<std::vector<Inner>> items;

    template <class Coder>
    void code(Coder& c) {
        c("id", id);
        c("count", count);
        c("price", price);
        c("ratio", ratio);
        c("flag", flag);
        c("exact", exact);
        c("small", small);
        c("big_number", big);
        c("tags", tags);
        c("counts", counts);
        c("labels", labels);
        c("totals", totals);
        c("ext", ext);
        c("inner", inner);
        c("items", items);
    }
};

[[noreturn]] void fail(const char* what, std::string_view bytes) {
    std::fprintf(stderr, "readers differ: %s\n%.*s\n", what, static_cast<int>(bytes.size()), bytes.data());
    std::abort();
}

// The read options of each path: the tape first, the text walked first, and on demand only.
std::vector<JsonReadOptions> everyPath() {
    JsonReadOptions tape;
    tape.tapeLimit = std::numeric_limits<std::size_t>::max();
    JsonReadOptions walk;
    walk.tapeLimit = 0;
    walk.scanLimit = std::numeric_limits<std::size_t>::max();
    JsonReadOptions onDemand;
    onDemand.tapeLimit = 0;
    onDemand.scanLimit = 0;
    return {onDemand, tape, walk};
}

void compareTrees(std::string_view bytes, const std::vector<JsonReadOptions>& paths) {
    std::optional<std::string> first;
    std::optional<std::string> firstError;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        JsonValue tree;
        auto error = orbelan::platform::readJsonDocument(
            bytes, bytes.size(), paths[i], [&](JsonInput& root) { root.readTree(tree); }, [&] { tree = JsonValue(); });
        if (i == 0) {
            if (error)
                firstError = error->message;
            else
                first = orbelan::platform::writeJson(tree);
            continue;
        }
        if (error.has_value() != firstError.has_value()) fail("whether the document reads as a tree", bytes);
        if (error && error->message != *firstError) fail("the tree's error", bytes);
        if (!error && orbelan::platform::writeJson(tree) != *first) fail("the tree", bytes);
    }
    auto whole = orbelan::platform::readJson(bytes, paths[0]);
    if (whole.hasValue() != first.has_value()) fail("whether the whole document reads", bytes);
    if (!whole && whole.error().message != *firstError) fail("the whole document's error", bytes);
    if (whole && orbelan::platform::writeJson(*whole) != *first) fail("the whole document", bytes);
}

void compareModels(std::string_view bytes, const std::vector<JsonReadOptions>& paths, json::KeyDecoding keys) {
    json::DecodeOptions options;
    options.keyDecoding = keys;
    options.read = paths[0];
    const auto reference = json::decodeText<Record>(bytes, options);
    const std::string encoded = reference ? json::encodeText(*reference).value() : std::string();
    for (std::size_t i = 1; i < paths.size(); ++i) {
        options.read = paths[i];
        const auto decoded = json::decodeText<Record>(bytes, options);
        if (decoded.hasValue() != reference.hasValue()) fail("whether the model decodes", bytes);
        if (decoded) {
            if (json::encodeText(*decoded).value() != encoded) fail("the decoded model", bytes);
            continue;
        }
        const json::CodingError& a = decoded.error();
        const json::CodingError& b = reference.error();
        if (a.kind != b.kind || a.path != b.path || a.message != b.message) fail("the model's error", bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const std::vector<JsonReadOptions> paths = everyPath();
    compareTrees(bytes, paths);
    compareModels(bytes, paths, json::KeyDecoding::useDefaultKeys);
    compareModels(bytes, paths, json::KeyDecoding::convertFromSnakeCase);
    return 0;
}
