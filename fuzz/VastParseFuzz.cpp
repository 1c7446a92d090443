// Reads arbitrary bytes as a VAST document and as a VMAP document, as markup from bidders and
// documents from ad servers are read. Seed it with the published VAST samples and our own VMAP documents:
//   fuzz_VastParseFuzz /tmp/corpus-vast ../shared/fixtures/vast fuzz/seeds/VastParseFuzz
// Nothing may leave the machine: tracking requests are dropped and wrappers are never fetched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "orbelan/VAST/TrackingRequester.h"
#include "orbelan/VAST/VMAPParser.h"
#include "orbelan/VAST/VastXMLParser.h"
#include "platform/system/Console.h"

using namespace orbelan;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A requester with no waiting line drops every request.
    TrackingRequester::setShared(std::make_shared<TrackingRequester>(TrackingRequester::Limits{1, 0}));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    platform::Console::Capture quiet;  // "Unable to unwrap wrapper" for every wrapper

    VastXMLParser vast;
    auto model = vast.parse(bytes);
    if (model && model->version.size() > size) std::abort();

    // Wrapper limit 1: embedded wrappers stop at their first level without a fetch.
    VMAPParser vmap(VastClientOptions{1, 1.0, 1.0, std::nullopt});
    auto playlist = vmap.parse(bytes);
    if (playlist && playlist->adBreaks.size() > size) std::abort();
    return 0;
}
