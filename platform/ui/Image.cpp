#include "platform/ui/Image.h"

#include <climits>

// Only the header facts are read: stb decodes no pixels for stbi_info.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace orbelan::platform {

std::optional<Image> Image::fromData(std::string bytes, double scale) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX) || !(scale > 0)) return std::nullopt;
    int width = 0;
    int height = 0;
    int components = 0;
    if (stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &width,
                              &height, &components) != 1 ||
        width <= 0 || height <= 0) {
        return std::nullopt;
    }
    Image image;
    image.size = {width / scale, height / scale};
    image.scale = scale;
    image.data = std::make_shared<const std::string>(std::move(bytes));
    return image;
}

}  // namespace orbelan::platform
