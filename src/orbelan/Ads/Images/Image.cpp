#include "orbelan/Ads/Images/Image.h"

#include <climits>
#include <memory>

// The one place the decoder's implementation is compiled. Only the formats ad servers send; no file access.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#include <stb/stb_image.h>

namespace orbelan {
namespace {

struct PixelsRelease {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

platform::Expected<Image, Image::DecodingError> Image::decode(std::vector<std::uint8_t> bytes, const Limits& limits) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return platform::Unexpected(DecodingError{false, "not an image"});
    }
    const auto* begin = bytes.data();
    const int length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int components = 0;
    // The header alone first: a small body may claim a size whose pixels would not fit in memory.
    if (!stbi_info_from_memory(begin, length, &width, &height, &components) || width <= 0 || height <= 0) {
        return platform::Unexpected(DecodingError{false, "not an image"});
    }
    const std::int64_t pixels = std::int64_t(width) * height;
    if (width > limits.maximumWidth || height > limits.maximumHeight || pixels > limits.maximumPixels) {
        return platform::Unexpected(DecodingError{true, "image of " + std::to_string(width) + " x " +
                                                            std::to_string(height) + " pixels is larger than allowed"});
    }
    // A header can be whole while the pixel data is cut off or broken; only a full decode tells.
    std::unique_ptr<stbi_uc, PixelsRelease> decoded(
        stbi_load_from_memory(begin, length, &width, &height, &components, 0));
    if (!decoded) return platform::Unexpected(DecodingError{false, "not an image"});
    return Image(std::move(bytes), width, height);
}

}  // namespace orbelan
