// Decoding the bid responses that bidders send and re-encoding them for the bid-metric records,
// beside simdjson's own DOM parse of the same bytes as the floor of what decoding can cost.

#include <benchmark/benchmark.h>

#include <simdjson.h>

#include <string>

#include "SimdjsonBaseline.h"
#include "bench/KitBenchmarkMain.h"
#include "orbelan/Models/OpenRTB/BidResponse.h"
#include "platform/json/Coding.h"

namespace {

using namespace orbelan;
namespace json = orbelan::platform::json;

// Builds one bid with its optional fields filled. The number n keeps ids, URLs and cache keys
// distinct between bids and raises the price a cent at a time: n = 5 gives 1.25 + 0.05 = 1.30.
Bid richBid(int n, std::string markup) {
    Bid bid("bid-" + std::to_string(n), "1", 1.25f + static_cast<float>(n) / 100, std::move(markup), "");
    bid.requestId.reset();
    bid.winURL = "https://win.example/n?bid=" + std::to_string(n) + "&p=${AUCTION_PRICE}";
    bid.billURL = "https://bill.example/b?bid=" + std::to_string(n);
    bid.advertiserDomains = std::vector<std::string>{"advertiser.example"};
    bid.creativeID = "creative-" + std::to_string(n);
    bid.categories = std::vector<std::string>{"IAB1", "IAB2-3"};
    bid.attributes = std::vector<CreativeAttribute>{CreativeAttribute::audioADAutoPlay, CreativeAttribute::textOnly};
    bid.api = ApiFramework::mraid2;
    bid.width = 320;
    bid.height = 50;
    Target targeting;
    targeting.pb = "1.20";
    targeting.bidder = "quorvant";
    targeting.bidderQuorvant = "quorvant";
    targeting.cacheId = "c0ffee-" + std::to_string(n);
    targeting.cacheIdQuorvant = targeting.cacheId;
    targeting.cacheHost = "cache.example";
    targeting.cacheHostQuorvant = "cache.example";
    targeting.cachePath = "/cache";
    targeting.cachePathQuorvant = "/cache";
    PreBid preBid;
    preBid.targeting = targeting;
    // Dereferences the optional cacheId, so this must come after the targeting block above has set
    // it.
    preBid.cache = Cache{targeting.cacheId, "https://cache.example/cache?uuid=" + *targeting.cacheId,
                         BidCacheInfo{"https://cache.example/cache?uuid=" + *targeting.cacheId, targeting.cacheId}};
    preBid.type = "banner";
    bid.ext = Bid::Extension{preBid, std::map<std::string, std::string>{{"section", "sports"}},
                             "https://view.example/v?rid={{REQUEST_ID}}", std::nullopt, std::nullopt};
    return bid;
}

std::string encoded(const BidResponse& response) { return json::encodeText(response).value(); }

// About 20 KB: two seats of typical banner bids with header-bidding data.
std::string typicalResponse() {
    BidResponse response;
    response.id = "9f3c2a4e-6d1b-4c8e-a0f5-3b7d2e1c9a88";
    response.currency = "USD";
    // Both seats must exist before the loop, which indexes them by n % 2: even bids go to the
    // first seat, odd ones to the second.
    response.seatBids = std::vector<SeatBid>(2);
    // Size is measured on the real encoding, so the loop stops at the first bid that brings the
    // text to 20,480 bytes or more. Encoding everything again for each bid is slow, but document()
    // does this only once.
    for (int n = 0; encoded(response).size() < 20 * 1024; ++n) {
        const std::string markup = "<div class=\"ad\"><a href=\"https://click.example/c?b=" + std::to_string(n) +
                                   "\"><img src=\"https://img.example/" + std::to_string(n) + ".png\"></a></div>";
        (*response.seatBids)[n % 2].bids.push_back(richBid(n, markup));
    }
    return encoded(response);
}

// One bid whose markup is a 100 KB HTML creative with quotes and escapes to undo.
std::string largeMarkupResponse() {
    std::string markup;
    // The limit applies before JSON escaping. Each paragraph is 70 bytes, so 1,463 of them make
    // 102,410 bytes; the four quotes, the backslash, the tab and the newline in each then grow by
    // at least one byte apiece when encoded.
    while (markup.size() < 100 * 1024) {
        markup += "<p class=\"line\">Caf\xC3\xA9 \"quoted\" text \\ with a backslash and a tab\t</p>\n";
    }
    BidResponse response;
    response.id = "large";
    response.seatBids = std::vector<SeatBid>{SeatBid{{richBid(0, markup)}, "quorvant", std::nullopt, std::nullopt}};
    return encoded(response);
}

// Zero selects the typical response, any other value the large one. The first call builds both,
// whichever is asked for, and the returned reference stays valid between runs. Callers fetch it
// before their timed loop, so the building is not measured.
const std::string& document(std::int64_t which) {
    static const std::string typical = typicalResponse();
    static const std::string large = largeMarkupResponse();
    return which == 0 ? typical : large;
}

// Call it after the loop, when the iteration count is final: throughput is that count times the
// document's size. It reads range(0), so a benchmark using it must be registered with an argument.
void label(benchmark::State& state, const std::string& bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetLabel((state.range(0) == 0 ? "20 KB response, " : "100 KB markup, ") + std::to_string(bytes.size()) +
                   " bytes");
}

void BM_DecodeBidResponse(benchmark::State& state) {
    const std::string& bytes = document(state.range(0));
    bench::SimdjsonShare share(bytes);
    // The clock is read around the whole loop: reading it per decode would cost a system call each.
    share.start();
    for (auto _ : state) {
        // the model's release is part of the cost
        auto decoded = json::decodeText<BidResponse>(bytes);
        if (!decoded) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded);
    }
    share.stop();
    share.report(state);
    label(state, bytes);
}

void BM_SimdjsonDomParse(benchmark::State& state) {
    const std::string& bytes = document(state.range(0));
    // The padded copy is made once outside the loop, because simdjson may read past the end of the
    // text. The parser is also reused, so its buffers carry over from one parse to the next and
    // the baseline stays close to pure parsing.
    const simdjson::padded_string padded(bytes);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    label(state, bytes);
}

void BM_EncodeBidResponse(benchmark::State& state) {
    const std::string& bytes = document(state.range(0));
    // The model is decoded once, untimed, so that the loop measures encoding alone. Throughput is
    // still counted in bytes of the source document, not of the text produced.
    const BidResponse response = json::decodeText<BidResponse>(bytes).value();
    for (auto _ : state) {
        auto text = json::encodeText(response);
        benchmark::DoNotOptimize(text);
    }
    label(state, bytes);
}

}  // namespace

// All three run on the same two documents, so their throughput figures can be compared argument by
// argument.
BENCHMARK(BM_DecodeBidResponse)->Arg(0)->Arg(1);
BENCHMARK(BM_SimdjsonDomParse)->Arg(0)->Arg(1);
BENCHMARK(BM_EncodeBidResponse)->Arg(0)->Arg(1);

ORBELAN_BENCHMARK_MAIN();
