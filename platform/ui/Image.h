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
    /// marker segments up to its first scan, a GIF's header (of version 87a or 89a); a BMP's headers are read
    /// here, each field that its decoder acts on, and one of a kind not read fails with the reason: an info
    /// header of other than 12, 40, 56, 108 or 124 bytes, other than one plane, bits a pixel other than 1, 4,
    /// 8 or 24 (16 and 32 but for OS/2), compression other than none or bit fields of 16 or 32 bits (RLE too:
    /// "the BMP's pixels are run-length encoded, which is not read"), bit fields in a 56-byte header, masks
    /// that are not separate runs of 1 to 8 bits within the pixel, no pixels, pixel data inside the headers.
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
    /// a GIF frame whose image data end before its last pixel. The header's fields fail as fromHeader says; so
    /// do a GIF whose first frame lies outside its screen, has no colour table, an LZW code size above 12, or
    /// leaves pixels to a background colour past the screen's table, and one with a graphic control extension
    /// of other than 4 bytes. A BMP of under 16 bits a pixel whose pixels use a colour past its palette, or
    /// that has none, fails: the palette is the whole entries between its headers and its pixel data, at most
    /// as many as the pixel's bits index or as its header's count of colours used; bytes past it are a gap.
    /// Rows are decoded one at a time; GIF and BMP, and progressive JPEG, hold the whole image, so callers bound the
    /// size from the header (fromData) first. A BMP whose bytes hold less than its pixel data or that is larger than
    /// its decoder makes (2^24 pixels a side, under 2^29 in all), or a GIF that has no first frame or whose bytes end
    /// before its image data do, fails before the image is made.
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
