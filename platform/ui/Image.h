#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Expected.h"
#include "platform/Export.h"
#include "platform/ui/Geometry.h"

namespace orbelan::platform {

/// Decoded image facts: where it came from, its size in points and its scale; the encoded bytes are kept
/// so that whoever shows it can. Copies share the bytes.
struct ORBELAN_EXPORT Image {
    /// The resource name or URL text it was made from; empty for images made from bare bytes.
    std::string name;
    Size size;
    double scale = 1;
    std::shared_ptr<const std::string> data;

    /// The image in bytes when they are a PNG, JPEG, GIF or BMP image of a size above zero, else none.
    /// Only the header is read, by the decoder of the format: a PNG's chunks up to its image data, a JPEG's
    /// marker segments up to its first scan, a GIF's or BMP's header.
    static std::optional<Image> fromData(std::string bytes, double scale = 1);
    /// The image in bytes as fromData reads it, or why there is none: the bytes are of no format read here,
    /// or the reason the decoder of their format gives for a header it cannot read.
    static Expected<Image, std::string> fromHeader(std::string bytes, double scale = 1);
    /// Why bytes do not decode in full as a PNG, JPEG, GIF (its first frame) or BMP image; none when they do.
    /// Decoding ends with the image data: what follows (an end marker or its absence, appended bytes) is not
    /// read. Image data cut short, corrupt beyond what the decoder recovers from, or inflating past the size the header
    /// claims fail, as does a progressive JPEG of more than 500 scans. Cut short are: bytes that end inside a JPEG's
    /// scan data where its decoder needs more, or between its scans before each component (in a progressive JPEG each
    /// coefficient to its last bit) has come; for arithmetic-coded scans, whose data end only where a marker says so,
    /// any need of a byte past the end, so such a JPEG without its EOI fails where its decoder reads ahead for it; and
    /// a GIF frame whose image data end before its last pixel. A BMP of under 16 bits a pixel whose pixels use a
    /// colour past its palette (the whole entries between its headers and its pixel data), or that has none, fails.
    /// Rows are decoded one at a time; GIF and BMP, and progressive JPEG, hold the whole image, so callers bound the
    /// size from the header (fromData) first. A BMP whose bytes hold less than its pixel data or whose pixel data
    /// begin inside its headers, or a GIF that has no first frame or whose bytes end before its image data do, fails
    /// before the image is made.
    static std::optional<std::string> decodingFailure(std::string_view bytes);
    /// Where a PNG or JPEG image ends in bytes: just past its IEND chunk or its EOI marker, found by walking
    /// its chunks or marker segments without decoding. None for other formats, and where the walk meets a
    /// length past the end of the bytes or a malformed marker before it finds the end.
    static std::optional<std::size_t> encodedEnd(std::string_view bytes);

    friend bool operator==(const Image& a, const Image& b) {
        return a.name == b.name && a.size == b.size && a.scale == b.scale &&
               (a.data == b.data || (a.data && b.data && *a.data == *b.data));
    }
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
