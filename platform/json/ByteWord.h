#pragma once

// Eight bytes of text tested at once, for the JSON reader's and writer's scans for quotes, backslashes
// and control characters. Internal to the JSON code; not installed.

#include <cstdint>
#include <cstring>

namespace orbelan::platform::byteword {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

/// The eight bytes at p as one word; on this little-endian target the first byte is the lowest.
inline std::uint64_t load(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

/// The high bit of each byte of word that is zero. Whether any is flagged is exact, and so is the lowest
/// flag: a byte is wrongly flagged only above one rightly flagged.
inline std::uint64_t zeroBytes(std::uint64_t word) { return (word - kOnes) & ~word & kHighs; }

/// The same for the bytes of word equal to c.
inline std::uint64_t bytesEqual(std::uint64_t word, char c) {
    return zeroBytes(word ^ (kOnes * static_cast<unsigned char>(c)));
}

}  // namespace orbelan::platform::byteword
