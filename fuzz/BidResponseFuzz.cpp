// Decodes arbitrary bytes as a bid response, as every bidder's answer is decoded, reading from simdjson's
// tape first, walking the text first, and on demand only: all give the same response or the same error.
// Whatever decodes must also re-encode, and the re-encoded text must decode to the same response.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "orbelan/Models/OpenRTB/BidResponse.h"
#include "platform/json/Coding.h"

namespace json = orbelan::platform::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    json::DecodeOptions onDemand;
    onDemand.read.tapeLimit = 0;
    onDemand.read.scanLimit = 0;
    json::DecodeOptions tape;
    tape.read.tapeLimit = std::numeric_limits<std::size_t>::max();
    json::DecodeOptions walk;
    walk.read.tapeLimit = 0;
    auto decoded = json::decodeText<orbelan::BidResponse>(bytes, tape);
    auto walked = json::decodeText<orbelan::BidResponse>(bytes, walk);
    auto slow = json::decodeText<orbelan::BidResponse>(bytes, onDemand);
    for (const auto* first : {&decoded, &walked}) {
        if (first->hasValue() != slow.hasValue()) std::abort();
        if (!slow) {
            const auto& a = first->error();
            const auto& b = slow.error();
            if (a.kind != b.kind || a.path != b.path || a.message != b.message) std::abort();
        }
    }
    if (!decoded) return 0;
    auto text = json::encodeText(*decoded);
    if (!text || *text != json::encodeText(*slow).value() || *text != json::encodeText(*walked).value()) std::abort();
    auto again = json::decodeText<orbelan::BidResponse>(*text);
    if (!again) std::abort();
    auto first = json::encode(*decoded);
    auto second = json::encode(*again);
    if (!first || !second || !(*first == *second)) std::abort();
    return 0;
}
