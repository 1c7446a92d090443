/*
 * Checks comparison under canonical equivalence, normalization to composed form and the ASCII
 * test. Non-ASCII texts are spelled as byte escapes, so forms that look the same on screen stay
 * distinct in the source.
 */
#include "platform/text/Normalization.h"

#include <gtest/gtest.h>

namespace orbelan::platform {
namespace {

struct EquivalenceCase {
    const char* name;
    std::string a;
    std::string b;
    bool equivalent;
};

TEST(CanonicalEquivalence, ComparesUnderNFC) {
    // U+212B and U+00C5 share a canonical decomposition and match, while the ligature U+FB01 has
    // only a compatibility one. Invalid bytes must match just the same bytes, not U+FFFD, which a
    // lossy decoder would put in their place.
    const EquivalenceCase cases[] = {
        {"same ASCII", "plan", "plan", true},
        {"different ASCII", "plan", "Plan", false},
        {"e acute composed vs decomposed", "\xC3\xA9", "e\xCC\x81", true},
        {"decomposed inside a word", "caf\xC3\xA9!", "cafe\xCC\x81!", true},
        {"combining marks in either order", "a\xCC\xA3\xCC\x87", "a\xCC\x87\xCC\xA3", true},  // dot below + dot above
        {"Angstrom sign vs A ring", "\xE2\x84\xAB", "\xC3\x85", true},
        {"compatibility is not canonical (fi ligature)", "\xEF\xAC\x81", "fi", false},
        {"e acute vs plain e", "\xC3\xA9", "e", false},
        {"empty", "", "", true},
        {"invalid UTF-8 equals only itself", "\xFF", "\xFF", true},
        {"different invalid bytes differ", "\xFF", "\xFE", false},
        {"invalid vs replacement character", "\xFF", "\xEF\xBF\xBD", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isCanonicallyEquivalent(c.a, c.b), c.equivalent) << c.name;
        EXPECT_EQ(isCanonicallyEquivalent(c.b, c.a), c.equivalent) << c.name << " (swapped)";
    }
}

TEST(CanonicalEquivalence, NormalizesToComposedForm) {
    EXPECT_EQ(normalizedNFC("e\xCC\x81"), std::optional<std::string>("\xC3\xA9"));
    EXPECT_EQ(normalizedNFC("plain"), std::optional<std::string>("plain"));
    // 0xC3 needs a continuation byte from 0x80 to 0xBF and 0x28 is none, so there is no result
    // rather than a repaired text.
    EXPECT_EQ(normalizedNFC("\xC3\x28"), std::nullopt);  // truncated two-byte sequence
}

TEST(ASCII, FindsANonASCIIByteAtEveryOffsetOfEveryShortLength) {
    // Short texts are read in words that may overlap: every byte must still be looked at.
    for (std::size_t length = 0; length <= 20; ++length) {
        // 0x7F is the highest ASCII byte and 0x80, put in below, the lowest that is not, so the
        // test sits on the boundary.
        const std::string plain(length, '\x7f');
        EXPECT_TRUE(isASCII(plain)) << length;
        // Lengths up to 20 give 210 placements in all; length 0 has none and must count as ASCII.
        for (std::size_t at = 0; at < length; ++at) {
            std::string text = plain;
            text[at] = '\x80';
            EXPECT_FALSE(isASCII(text)) << "length " << length << " at " << at;
        }
    }
}

}  // namespace
}  // namespace orbelan::platform
