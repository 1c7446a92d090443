#include "platform/ui/Image.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Expected.h"
#include "platform/ui/ImageReaders.h"

namespace orbelan::platform {
namespace {

constexpr const char* kNoImageFormat = "the bytes are not a PNG, JPEG, GIF or BMP image";

enum class ImageFormat { none, png, jpeg, gif, bmp };

// The format the bytes begin as; each is read only by its own decoder.
ImageFormat formatOf(std::string_view bytes) {
    if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return ImageFormat::png;
    // No other format begins with 0xFF; libjpeg says what is wrong with one that is no JPEG.
    if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0xff) return ImageFormat::jpeg;
    if (bytes.substr(0, 4) == "GIF8") return ImageFormat::gif;
    if (bytes.substr(0, 2) == "BM") return ImageFormat::bmp;
    return ImageFormat::none;
}

// Why a read failed; none when it did not.
std::optional<std::string> failureOf(Expected<PixelSize, std::string> read) {
    if (read) return std::nullopt;
    return std::move(read).error();
}

}  // namespace

Expected<Image, std::string> Image::fromHeader(std::string bytes, double scale) {
    if (!(scale > 0)) return Unexpected(std::string("the scale is not above zero"));
    Expected<PixelSize, std::string> size = Unexpected(std::string(kNoImageFormat));
    switch (formatOf(bytes)) {
        case ImageFormat::png: size = pngHeaderSize(bytes); break;
        case ImageFormat::jpeg: size = jpegHeaderSize(bytes); break;
        case ImageFormat::gif: size = gifHeaderSize(bytes); break;
        case ImageFormat::bmp: size = bmpHeaderSize(bytes); break;
        case ImageFormat::none: break;
    }
    if (!size) return Unexpected(std::move(size).error());
    if (size->width == 0 || size->height == 0) return Unexpected(std::string("the image has no pixels"));
    Image image;
    image.size = {size->width / scale, size->height / scale};
    image.scale = scale;
    image.data = std::make_shared<const std::string>(std::move(bytes));
    return image;
}

std::optional<Image> Image::fromData(std::string bytes, double scale) {
    auto image = fromHeader(std::move(bytes), scale);
    if (!image) return std::nullopt;
    return std::move(*image);
}

std::optional<std::string> Image::decodingFailure(std::string_view bytes) {
    switch (formatOf(bytes)) {
        case ImageFormat::png: return failureOf(pngDecodedSize(bytes));
        case ImageFormat::jpeg: return failureOf(jpegDecodedSize(bytes));
        case ImageFormat::gif: return failureOf(gifDecodedSize(bytes));
        case ImageFormat::bmp: return failureOf(bmpDecodedSize(bytes));
        case ImageFormat::none: break;
    }
    return bytes.empty() ? "no bytes" : kNoImageFormat;
}

std::optional<std::size_t> Image::encodedEnd(std::string_view bytes) {
    if (auto end = pngChunksEnd(bytes)) return end;
    // GIF and BMP have none: the decoder reads a GIF's first frame only, so the end of its last frame is
    // not known without reading every frame, and a BMP's stated file size is often zero or wrong.
    return jpegSegmentsEnd(bytes);
}

}  // namespace orbelan::platform
