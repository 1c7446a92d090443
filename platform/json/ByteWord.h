#pragma once

// Eight bytes of text tested at once, for the JSON reader's and writer's scans for quotes, backslashes
// and control characters, and the text helpers' test for ASCII. Internal to the platform; not installed.

#include <cstddef>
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

/// Whether each of the size bytes at p passes: from four bytes on, a few words through wordTest (whole
/// words, the last overlapping the one before rather than reaching past the bytes; four to seven bytes as one
/// word of two overlapping halves), which may refuse a word only when some byte of it would not pass; fewer
/// bytes one by one through byteTest. Forced inline: it runs for every text written.
template <class WordTest, class ByteTest>
[[gnu::always_inline]] inline bool everyByte(const char* p, std::size_t size, WordTest wordTest, ByteTest byteTest) {
    if (size >= 8) {
        for (std::size_t i = 0; i + 8 < size; i += 8) {
            if (!wordTest(load(p + i))) return false;
        }
        return wordTest(load(p + size - 8));
    }
    if (size >= 4) {
        std::uint32_t halves[2];
        std::memcpy(&halves[0], p, 4);
        std::memcpy(&halves[1], p + size - 4, 4);
        std::uint64_t word;
        std::memcpy(&word, halves, sizeof word);
        return wordTest(word);
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (!byteTest(static_cast<unsigned char>(p[i]))) return false;
    }
    return true;
}

/// Whether the size bytes at x and at y are the same. Keys are short: a few word loads, the last of which
/// overlaps the one before rather than reach past the bytes (a key may lie at the end of a document or be a
/// literal), beat a byte loop. Forced inline: the compare is most of finding a key, and a call would cost
/// about as much.
[[gnu::always_inline]] inline bool sameBytes(const char* x, const char* y, std::size_t size) {
    if (size >= 8) {
        for (std::size_t i = 0; i + 8 < size; i += 8) {
            if (load(x + i) != load(y + i)) return false;
        }
        return load(x + size - 8) == load(y + size - 8);
    }
    if (size >= 4) {
        std::uint32_t a[2];
        std::uint32_t b[2];
        std::memcpy(&a[0], x, 4);
        std::memcpy(&a[1], x + size - 4, 4);
        std::memcpy(&b[0], y, 4);
        std::memcpy(&b[1], y + size - 4, 4);
        return ((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0;
    }
    // One to three bytes: the first, the middle and the last cover them all.
    return size == 0 || (x[0] == y[0] && x[size / 2] == y[size / 2] && x[size - 1] == y[size - 1]);
}

}  // namespace orbelan::platform::byteword
