// Decodes arbitrary bytes as a native response, as a native bid's markup is decoded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orbelan/Models/OpenRTB/NativeAdResponse.h"
#include "platform/json/Coding.h"

namespace json = orbelan::platform::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto decoded = json::decodeText<orbelan::NativeAdResponse>(bytes);
    if (decoded && decoded->assets) {
        // Touch what the native ad reads so that a broken value would be noticed.
        std::size_t total = 0;
        for (const auto& asset : *decoded->assets) {
            if (asset.title) total += asset.title->text.size();
            if (asset.data) total += asset.data->value.size();
        }
        (void)total;
    }
    return 0;
}
