// Reading and writing a 1 MB JSON document, beside simdjson's own DOM parse of the same bytes, and
// converting an event-sized value to and from the kit's JSON value.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>

#include "SimdjsonBaseline.h"
#include "bench/KitBenchmarkMain.h"
#include "orbelan/Core/JSON.h"
#include "platform/json/JsonReader.h"
#include "platform/json/JsonWriter.h"

namespace {

using orbelan::JSON;
using orbelan::platform::JsonValue;

// About 1 MB of event-like records: texts, numbers, Booleans, nulls, nested objects and lists.
std::string makeDocument() {
    std::string out = "{\"batch\":[";
    // The size is checked before each record is added, so the text stops less than one record past
    // 1024 * 1024 bytes, plus the closing brackets. The comma goes before every record but the
    // first, which keeps the array valid without trimming a last one.
    for (int i = 0; out.size() < 1024 * 1024; ++i) {
        if (i > 0) out += ',';
        out += R"({"type":"track","event":"Item Viewed \u00e9","messageId":")" + std::to_string(1000000 + i) +
               R"(","timestamp":"2026-12-14T05:00:00.123Z","properties":{"price":)" + std::to_string(i % 997) +
               R"(.25,"quantity":)" + std::to_string(i % 13) +
               R"(,"sale":true,"coupon":null,"tags":["a","b","c"]},"context":{"app":{"name":"Demo","build":"42"},)"
               R"("device":{"model":"x86_64","id":"2F1C-AB"},"locale":"en-GB","ratio":0.1}})";
    }
    out += "]}";
    return out;
}

const std::string& document() {
    // Built on the first call and kept until the program ends, so the benchmarks share the same
    // bytes and SimdjsonShare can hold a reference to them.
    static const std::string bytes = makeDocument();
    return bytes;
}

void BM_SimdjsonDomParse(benchmark::State& state) {
    // simdjson reads a little past the end of its input, hence the padded copy. It is made before
    // the loop and stays out of the timing.
    const simdjson::padded_string padded(document());
    // One parser for all iterations: its buffers are reused, and root points into them, so it is
    // valid only until the next parse.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_SimdjsonDomParse);

void BM_ReadJson(benchmark::State& state) {
    bench::SimdjsonShare share(document());
    for (auto _ : state) {
        share.start();
        {  // the tree's release is part of the cost
            auto value = orbelan::platform::readJson(document());
            if (!value) state.SkipWithError("read failed");
            benchmark::DoNotOptimize(value);
        }
        share.stop();
    }
    // The simdjson baseline is measured in here, after the loop, so it adds nothing to the
    // benchmark's own time. With 1 ms for simdjson and 4 ms per iteration here, the share reads
    // 0.25.
    share.report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_ReadJson);

void BM_ReadJsonAsJSONValue(benchmark::State& state) {
    bench::SimdjsonShare share(document());
    for (auto _ : state) {
        share.start();
        {
            // The result of readJson is a temporary that dies at the end of this statement, and
            // json dies at the brace below; both releases fall before stop() and are counted.
            auto json = JSON::fromJsonValue(*orbelan::platform::readJson(document()));
            benchmark::DoNotOptimize(json);
        }
        share.stop();
    }
    share.report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_ReadJsonAsJSONValue);

void BM_WriteJson(benchmark::State& state) {
    // Parsed once, before the loop, so that only the writing is timed.
    const JsonValue value = *orbelan::platform::readJson(document());
    std::size_t written = 0;
    for (auto _ : state) {
        std::string text = orbelan::platform::writeJson(value);
        // Throughput counts the bytes written, not those read: the writer's text need not be as
        // long as the document. The value never changes, so the last size stands for each
        // iteration.
        written = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}
BENCHMARK(BM_WriteJson);

// An event-sized model: 20 fields, three levels deep.
struct Screen {
    std::int64_t width = 390;
    std::int64_t height = 844;
    double scale = 3.0;
    // The visitor is a template parameter and receives each member by reference under its key, so
    // a single listing can serve both encoding and decoding. A member left out here would take no
    // part in the conversion.
    template <class C>
    void code(C& c) {
        c("width", width);
        c("height", height);
        c("scale", scale);
    }
};
struct Device {
    std::string model = "iPhone15,2";
    std::string id = "1F2E3D4C-5B6A-7980-A1B2-C3D4E5F60718";
    bool adTrackingEnabled = false;
    Screen screen;
    template <class C>
    void code(C& c) {
        c("model", model);
        c("id", id);
        c("adTrackingEnabled", adTrackingEnabled);
        c("screen", screen);
    }
};
struct Event {
    std::string type = "track";
    std::string channel = "mobile";
    std::int64_t version = 2;
    std::string sentAt = "2026-12-14T05:00:01.456Z";
    std::string event = "Checkout Completed";
    std::string messageId = "9A3B5C7D-1E2F-4A6B-8C9D-0E1F2A3B4C5D";
    std::string anonymousId = "0D9C8B7A-6F5E-4D3C-2B1A-0F9E8D7C6B5A";
    // Holds a value while coupon below stays empty, so the event has an optional in either state.
    std::optional<std::string> userId = "user-42";
    std::string timestamp = "2026-12-14T05:00:00.123Z";
    double revenue = 129.99;
    std::int64_t quantity = 3;
    std::vector<std::string> products{"sku-1", "sku-2", "sku-3"};
    std::optional<std::string> coupon;
    Device device;
    template <class C>
    void code(C& c) {
        c("type", type);
        c("channel", channel);
        c("version", version);
        c("sentAt", sentAt);
        c("event", event);
        c("messageId", messageId);
        c("anonymousId", anonymousId);
        c("userId", userId);
        c("timestamp", timestamp);
        c("revenue", revenue);
        c("quantity", quantity);
        c("products", products);
        c("coupon", coupon);
        c("device", device);
    }
};

void BM_EventToJSON(benchmark::State& state) {
    const Event event;
    for (auto _ : state) {
        auto json = JSON::fromEncodable(event);
        if (!json) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_EventToJSON);

void BM_EventFromJSON(benchmark::State& state) {
    // Encoded once outside the loop, from the default member values, which leaves only the
    // decoding to be timed.
    const JSON json = *JSON::fromEncodable(Event{});
    for (auto _ : state) {
        auto event = json.codableValue<Event>();
        if (!event) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(event);
    }
}
BENCHMARK(BM_EventFromJSON);

void BM_EventToString(benchmark::State& state) {
    const JSON json = *JSON::fromEncodable(Event{});
    for (auto _ : state) {
        std::string text = json.toString();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_EventToString);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which must be at global scope to
// be the program's entry point.
ORBELAN_BENCHMARK_MAIN();
