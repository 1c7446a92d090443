#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orbelan::testing {

/// A PNG whose header claims width x height pixels (bit depth, colour type, interlaced or not) and whose
/// image data are imageDataSize zero bytes, whatever the rows take: zlib squeezes zeros about a thousandfold,
/// so image data far past the header's size still make a small file. The IEND chunk ends it.
std::string pngOfZeroImageData(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, bool interlaced,
                               std::size_t imageDataSize);

}  // namespace orbelan::testing
