#include "platform/ui/Image.h"

#include <algorithm>
#include <climits>
#include <cstring>

// fromData reads the header facts alone (stb decodes no pixels for stbi_info); decodesInFull decodes.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace orbelan::platform {
namespace {

// Hands the decoder the bytes in order and notes whether it asked for any past their end: stb reads a
// zero for each missing byte, so a cut GIF or BMP would otherwise decode as if it were whole.
struct ImageByteReader {
    std::string_view bytes;
    std::size_t position = 0;
    bool pastEnd = false;

    static int read(void* user, char* data, int size) {
        auto& reader = *static_cast<ImageByteReader*>(user);
        const std::size_t left = reader.bytes.size() - reader.position;
        if (left == 0) {
            reader.pastEnd = true;
            return 0;
        }
        const std::size_t count = std::min(left, static_cast<std::size_t>(std::max(size, 0)));
        std::memcpy(data, reader.bytes.data() + reader.position, count);
        reader.position += count;
        return static_cast<int>(count);
    }
    static void skip(void* user, int count) {
        auto& reader = *static_cast<ImageByteReader*>(user);
        if (count < 0) {
            reader.position -= std::min(reader.position, static_cast<std::size_t>(-static_cast<long long>(count)));
            return;
        }
        const std::size_t left = reader.bytes.size() - reader.position;
        if (static_cast<std::size_t>(count) > left) reader.pastEnd = true;
        reader.position += std::min(left, static_cast<std::size_t>(count));
    }
    static int atEnd(void* user) {
        const auto& reader = *static_cast<ImageByteReader*>(user);
        return reader.position >= reader.bytes.size() ? 1 : 0;
    }
};

}  // namespace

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

bool Image::decodesInFull(std::string_view bytes) {
    if (bytes.empty()) return false;
    ImageByteReader reader{bytes};
    const stbi_io_callbacks callbacks{&ImageByteReader::read, &ImageByteReader::skip, &ImageByteReader::atEnd};
    int width = 0;
    int height = 0;
    int components = 0;
    stbi_uc* pixels = stbi_load_from_callbacks(&callbacks, &reader, &width, &height, &components, 0);
    const bool decoded = pixels != nullptr;
    stbi_image_free(pixels);
    return decoded && !reader.pastEnd;
}

}  // namespace orbelan::platform
