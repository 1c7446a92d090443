// Decodes arbitrary bytes as a bid response, as every bidder's answer is decoded. Whatever
// decodes must also re-encode, and the re-encoded text must decode to the same response.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "orbelan/Models/OpenRTB/BidResponse.h"
#include "platform/json/Coding.h"

namespace json = orbelan::platform::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto decoded = json::decodeText<orbelan::BidResponse>(bytes);
    if (!decoded) return 0;
    auto text = json::encodeText(*decoded);
    if (!text) std::abort();
    auto again = json::decodeText<orbelan::BidResponse>(*text);
    if (!again) std::abort();
    auto first = json::encode(*decoded);
    auto second = json::encode(*again);
    if (!first || !second || !(*first == *second)) std::abort();
    return 0;
}
