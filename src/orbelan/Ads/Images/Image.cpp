#include "orbelan/Ads/Images/Image.h"

#include <string>

#include "platform/ui/Image.h"

namespace orbelan {

platform::Expected<Image, Image::DecodingError> Image::decode(std::vector<std::uint8_t> bytes, const Limits& limits) {
    // The header comes first: a small body may claim a size whose pixels would not fit in memory, so the
    // pixels are decoded only once the size is within the limits.
    auto facts = platform::Image::fromHeader(std::string(bytes.begin(), bytes.end()));
    if (!facts) return platform::Unexpected(DecodingError{false, "not an image: " + facts.error()});
    const auto width = static_cast<std::int64_t>(facts->size.width);
    const auto height = static_cast<std::int64_t>(facts->size.height);
    if (width > limits.maximumWidth || height > limits.maximumHeight || width * height > limits.maximumPixels) {
        return platform::Unexpected(DecodingError{true, "image of " + std::to_string(width) + " x " +
                                                            std::to_string(height) + " pixels is larger than allowed"});
    }
    // A sound header over cut or corrupt pixel data is no image either.
    if (auto failure = platform::Image::decodingFailure(*facts->data)) {
        return platform::Unexpected(DecodingError{false, "not a complete image: " + *failure});
    }
    return Image(std::move(bytes), width, height);
}

}  // namespace orbelan
