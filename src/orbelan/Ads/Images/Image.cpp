#include "orbelan/Ads/Images/Image.h"

#include <string>

#include "platform/ui/Image.h"

namespace orbelan {
namespace {

// Bytes allowed after a PNG's or JPEG's end: some writers pad a file or add a newline, but an image with
// more behind it was not sent as that image.
constexpr std::size_t kTrailingBytesAllowed = 1024;

}  // namespace

platform::Expected<Image, Image::DecodingError> Image::decode(std::vector<std::uint8_t> bytes, const Limits& limits) {
    // The header comes first: a small body may claim a size whose pixels would not fit in memory, so the
    // pixels are decoded only once the size is within the limits.
    auto facts = platform::Image::fromData(std::string(bytes.begin(), bytes.end()));
    if (!facts) return platform::Unexpected(DecodingError{false, "not an image"});
    const auto width = static_cast<std::int64_t>(facts->size.width);
    const auto height = static_cast<std::int64_t>(facts->size.height);
    if (width > limits.maximumWidth || height > limits.maximumHeight || width * height > limits.maximumPixels) {
        return platform::Unexpected(DecodingError{true, "image of " + std::to_string(width) + " x " +
                                                            std::to_string(height) + " pixels is larger than allowed"});
    }
    // A sound header over cut or corrupt pixel data is no image either.
    if (!platform::Image::decodesInFull(*facts->data)) {
        return platform::Unexpected(DecodingError{false, "not a complete image"});
    }
    // The decoder stops at the image's end, so what follows is checked apart.
    if (const auto end = platform::Image::encodedEnd(*facts->data);
        end && bytes.size() - *end > kTrailingBytesAllowed) {
        return platform::Unexpected(DecodingError{
            false, "image followed by " + std::to_string(bytes.size() - *end) + " bytes that are not part of it"});
    }
    return Image(std::move(bytes), width, height);
}

}  // namespace orbelan
