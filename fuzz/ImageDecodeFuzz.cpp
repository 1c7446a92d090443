// Reads arbitrary bytes as an image, as the kit reads the body of every image URL: the header by the
// decoder of its format (libpng, libjpeg-turbo, or stb for GIF and BMP), the size checked against the
// limits, then all of the image data. An image that loads has a size within the limits and the bytes it
// came from; every failure says why. Seeded with small PNG, JPEG (Huffman and arithmetic-coded), GIF and
// BMP images of the layouts the kit reads, and with some cut short or using colours past their palettes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Ads/Images/Image.h"
#include "platform/ui/Image.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    // Smaller than the kit's own limits, so that each run is quick; the code past the check is the same.
    orbelan::Image::Limits limits;
    limits.maximumWidth = 1024;
    limits.maximumHeight = 1024;
    limits.maximumPixels = 512 * 512;
    auto image = orbelan::Image::decode(bytes, limits);
    if (image) {
        require(image->width() > 0 && image->width() <= limits.maximumWidth);
        require(image->height() > 0 && image->height() <= limits.maximumHeight);
        require(image->width() * image->height() <= limits.maximumPixels);
        require(image->data() == bytes);
    } else {
        // "not an image: why", "not a complete image: why", or the size over the limits.
        const std::string& description = image.error().description;
        const auto colon = description.find(": ");
        require(image.error().overLimits ? colon == std::string::npos
                                         : colon != std::string::npos && colon + 2 < description.size());
    }
    (void)orbelan::platform::Image::encodedEnd(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
