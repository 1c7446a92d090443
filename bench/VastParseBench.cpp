// Reading VAST documents: every published sample (or, without the shared fixtures, a VAST 4 inline
// document of our own) parsed in a loop, beside expat's own parse of the same bytes with empty
// handlers, both making a parser per document; parse time against the number of tracking elements;
// and how long track() takes to return for 100 URLs (it never waits on the network): in the steady state
// of a busy loopback server, where most find their host's line full, and when all are admitted, over one
// host and over 100.

#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/KitBenchmarkMain.h"
#include "orbelan/VAST/TrackingRequester.h"
#include "orbelan/VAST/VastXMLParser.h"
#include "platform/net/URL.h"
#include "platform/testing/TestHTTPServer.h"

namespace {

namespace fs = std::filesystem;
using orbelan::VastXMLParser;

const char* const kOwnDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<VAST version="4.1" xmlns="http://www.iab.com/VAST">
  <Ad id="20001" sequence="1">
    <InLine>
      <AdSystem version="4.0">iabtechlab</AdSystem>
      <Error><![CDATA[https://example.com/error?code=[ERRORCODE]]]></Error>
      <Impression id="Impression-ID"><![CDATA[https://example.com/track/impression?r={{REQUEST_ID}}]]></Impression>
      <Pricing model="cpm" currency="USD"><![CDATA[ 25.00 ]]></Pricing>
      <AdServingId>a532d16d-4d7f-4440-bd29-2ec05553fc80</AdServingId>
      <AdTitle>Inline Simple Ad</AdTitle>
      <Category authority="https://www.iabtechlab.com/categoryauthority">AD CONTENT description category</Category>
      <Description>A VAST 4 inline ad</Description>
      <Creatives>
        <Creative id="5480" sequence="1" adId="2447226">
          <UniversalAdId idRegistry="Ad-ID" idValue="8465">8465</UniversalAdId>
          <Linear skipoffset="00:00:05">
            <TrackingEvents>
              <Tracking event="start"><![CDATA[https://example.com/tracking/start]]></Tracking>
              <Tracking event="firstQuartile"><![CDATA[https://example.com/tracking/firstQuartile]]></Tracking>
              <Tracking event="midpoint"><![CDATA[https://example.com/tracking/midpoint]]></Tracking>
              <Tracking event="thirdQuartile"><![CDATA[https://example.com/tracking/thirdQuartile]]></Tracking>
              <Tracking event="complete"><![CDATA[https://example.com/tracking/complete]]></Tracking>
              <Tracking event="progress" offset="00:00:10"><![CDATA[https://example.com/tracking/progress-10]]></Tracking>
            </TrackingEvents>
            <Duration>00:00:16</Duration>
            <MediaFiles>
              <MediaFile id="5241" delivery="progressive" type="video/mp4" bitrate="2000" width="1280" height="720" minBitrate="1500" maxBitrate="2500" scalable="1" maintainAspectRatio="1" codec="H.264"><![CDATA[https://example.com/video/720p.mp4]]></MediaFile>
              <MediaFile id="5244" delivery="progressive" type="video/mp4" bitrate="1000" width="854" height="480" codec="H.264"><![CDATA[https://example.com/video/480p.mp4]]></MediaFile>
            </MediaFiles>
            <VideoClicks>
              <ClickThrough id="blog"><![CDATA[https://example.com]]></ClickThrough>
              <ClickTracking><![CDATA[https://example.com/clicktracking]]></ClickTracking>
            </VideoClicks>
          </Linear>
        </Creative>
      </Creatives>
    </InLine>
  </Ad>
</VAST>)";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The published samples that parse as VAST, or our own document when the fixtures are absent.
const std::vector<std::string>& documents() {
    static const std::vector<std::string> docs = [] {
        std::vector<std::string> found;
        // ORBELAN_FIXTURES_DIR points elsewhere when the checkout has no shared folder beside it.
        const char* override = std::getenv("ORBELAN_FIXTURES_DIR");
        const fs::path fixtures =
            override ? fs::path(override) : fs::path(ORBELAN_SOURCE_DIR) / ".." / "shared" / "fixtures";
        const fs::path root = fixtures / "vast";
        if (fs::is_directory(root)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                const auto& path = entry.path();
                if (entry.is_regular_file() && path.extension() == ".xml" &&
                    path.string().find("/xsd/") == std::string::npos) {
                    files.push_back(path);
                }
            }
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                std::string text = readFile(file);
                if (VastXMLParser().parse(text)) found.push_back(std::move(text));
            }
        }
        if (found.empty()) found.emplace_back(kOwnDocument);
        return found;
    }();
    return docs;
}

std::int64_t totalBytes() {
    std::int64_t total = 0;
    for (const auto& doc : documents()) total += static_cast<std::int64_t>(doc.size());
    return total;
}

void reportRates(benchmark::State& state) {
    const auto count = static_cast<std::int64_t>(documents().size());
    state.SetItemsProcessed(state.iterations() * count);  // documents per second
    state.SetBytesProcessed(state.iterations() * totalBytes());
    state.counters["documents"] = static_cast<double>(count);
}

void startElement(void*, const XML_Char*, const XML_Char**) {}
void endElement(void*, const XML_Char*) {}
void characters(void*, const XML_Char*, int) {}

// The baseline: expat alone, with handlers that do nothing.
void BM_RawExpat(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& doc : documents()) {
            XML_Parser parser = XML_ParserCreate(nullptr);
            XML_SetElementHandler(parser, startElement, endElement);
            XML_SetCharacterDataHandler(parser, characters);
            if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), XML_TRUE) != XML_STATUS_OK) {
                state.SkipWithError("expat failed");
            }
            XML_ParserFree(parser);
        }
    }
    reportRates(state);
}
BENCHMARK(BM_RawExpat);

void BM_VastXMLParser(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& doc : documents()) {
            VastXMLParser parser;
            parser.requestId = "bench";
            auto model = parser.parse(doc);
            if (!model) state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(model);
        }
    }
    reportRates(state);
}
BENCHMARK(BM_VastXMLParser);

// One linear creative with n tracking elements: the time per parse must grow linearly with n, so the time
// per element ("per element") stays the same for every n.
std::string trackingDocument(int n) {
    std::string doc = "<VAST version=\"4.0\"><Ad><InLine><Creatives><Creative><Linear><TrackingEvents>";
    for (int i = 0; i < n; ++i) {
        doc += "<Tracking event=\"progress\" offset=\"00:00:" + std::to_string(i % 60) +
               "\"><![CDATA[https://example.com/t?i=" + std::to_string(i) + "]]></Tracking>";
    }
    doc += "</TrackingEvents></Linear></Creative></Creatives></InLine></Ad></VAST>";
    return doc;
}

void BM_TrackingElements(benchmark::State& state) {
    const std::string doc = trackingDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto model = VastXMLParser().parse(doc);
        if (!model) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(model);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
    state.counters["per element"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TrackingElements)->Arg(10)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);

// The return time of track() for 100 URLs of a loopback server; the requests go on in the background,
// and those that find the waiting line full are dropped.
void BM_Track100URLs(benchmark::State& state) {
    orbelan::testing::TestHTTPServer server;
    if (!server.start()) {
        state.SkipWithError("no loopback server");
        return;
    }
    server.route("GET", "/pixel", orbelan::testing::ScriptedResponse{});
    std::vector<orbelan::platform::URL> urls;
    for (int i = 0; i < 100; ++i)
        urls.push_back(*orbelan::platform::URL::parse(server.url("/pixel?n=" + std::to_string(i))));
    for (auto _ : state) orbelan::track(urls, std::string("IMPRESSIONS"));
    state.SetItemsProcessed(state.iterations() * 100);
    orbelan::TrackingRequester::setShared(nullptr);  // cancels what is still waiting before the server goes
    server.stop();
}
BENCHMARK(BM_Track100URLs)->Unit(benchmark::kMicrosecond);

// The floor of that call: under one lock, each URL's text checked for its scheme and queued in a bounded
// line, the line's oldest half started (dropped here) whenever it fills.
void BM_Track100URLsBaseline(benchmark::State& state) {
    std::vector<orbelan::platform::URL> urls;
    for (int i = 0; i < 100; ++i)
        urls.push_back(*orbelan::platform::URL::parse("http://127.0.0.1:8080/pixel?n=" + std::to_string(i)));
    std::mutex mutex;
    std::deque<std::string> line;
    for (auto _ : state) {
        std::lock_guard lock(mutex);
        for (const auto& url : urls) {
            if (url.absoluteString().compare(0, 5, "http:") != 0) continue;
            if (line.size() >= 2048) line.erase(line.begin(), line.begin() + 1024);
            line.push_back(url.absoluteString());
        }
        benchmark::DoNotOptimize(line.back());
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Track100URLsBaseline)->Unit(benchmark::kMicrosecond);

// 100 tracking URLs over state.range(0) hosts (1 or 100), each host's share in a row.
std::vector<orbelan::platform::URL> urlsOverHosts(std::int64_t hosts) {
    std::vector<orbelan::platform::URL> urls;
    for (int i = 0; i < 100; ++i) {
        const std::string host = hosts == 1 ? "127.0.0.1:8080" : "tracker" + std::to_string(i % hosts) + ".example";
        urls.push_back(*orbelan::platform::URL::parse("http://" + host + "/pixel?n=" + std::to_string(i)));
    }
    return urls;
}

// Iterations between two fresh lines: enough that the pause to replace them costs nothing per call, few
// enough that the lines stay tens of megabytes.
constexpr std::int64_t kIterationsPerLine = 1000;

// The return time of track() for 100 URLs that are all admitted: the lines have room for every one, and no
// slot is free, so none is started or dropped and only the admission is measured; the lines are replaced,
// outside the timing, every kIterationsPerLine calls.
void BM_Track100AdmittedURLs(benchmark::State& state) {
    const auto urls = urlsOverHosts(state.range(0));
    constexpr std::size_t kRoom = std::size_t{1} << 40;
    const orbelan::TrackingRequester::Limits limits{.maxConcurrent = 0, .maxQueued = kRoom, .maxQueuedPerHost = kRoom};
    orbelan::TrackingRequester::setShared(std::make_shared<orbelan::TrackingRequester>(limits));
    std::int64_t calls = 0;
    for (auto _ : state) {
        orbelan::track(urls, std::string("IMPRESSIONS"));
        if (++calls % kIterationsPerLine == 0) {
            state.PauseTiming();
            if (orbelan::TrackingRequester::shared()->droppedCount() != 0) state.SkipWithError("a URL was dropped");
            orbelan::TrackingRequester::setShared(std::make_shared<orbelan::TrackingRequester>(limits));
            state.ResumeTiming();
        }
    }
    if (orbelan::TrackingRequester::shared()->droppedCount() != 0) state.SkipWithError("a URL was dropped");
    state.SetItemsProcessed(state.iterations() * 100);
    orbelan::TrackingRequester::setShared(nullptr);
}
BENCHMARK(BM_Track100AdmittedURLs)->ArgName("hosts")->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

// The plain line's call: under one lock, each URL's text checked for its scheme and queued. Out of line, so
// that a profile counts it apart as it does track().
[[gnu::noinline]] void queuePlainly(std::mutex& mutex, std::deque<std::string>& line,
                                    const std::vector<orbelan::platform::URL>& urls) {
    std::lock_guard lock(mutex);
    for (const auto& url : urls) {
        if (url.absoluteString().compare(0, 5, "http:") != 0) continue;
        line.push_back(url.absoluteString());
    }
    benchmark::DoNotOptimize(line.back());
}

// Its floor: the same URLs queued in one plain line with room for all, replaced as often.
void BM_Track100AdmittedURLsBaseline(benchmark::State& state) {
    const auto urls = urlsOverHosts(state.range(0));
    std::mutex mutex;
    auto line = std::make_unique<std::deque<std::string>>();
    std::int64_t calls = 0;
    for (auto _ : state) {
        queuePlainly(mutex, *line, urls);
        if (++calls % kIterationsPerLine == 0) {
            state.PauseTiming();
            line = std::make_unique<std::deque<std::string>>();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Track100AdmittedURLsBaseline)->ArgName("hosts")->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // glibc hands the top of the heap back to the system when more than its trim threshold is free, and
    // raises that threshold only after freeing a block it had mapped on its own. A parse whose model
    // takes a few hundred kilobytes (1,000 tracking elements) therefore gives its memory back after every
    // parse and faults it in again on the next, which on a virtual machine costs more than the parse
    // itself, while 10,000 elements raise the threshold and escape it. Fixed thresholds make every
    // benchmark here, the expat baseline included, measure the reading and not the allocator's choice.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    return bench::runBenchmarksThenShutDown(argc, argv);
}
