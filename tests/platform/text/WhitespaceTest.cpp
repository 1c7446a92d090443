/*
 * Checks that trimming takes whole Unicode whitespace characters off both ends of a UTF-8 text and
 * leaves its inside alone.
 */
#include "platform/text/Whitespace.h"

#include <gtest/gtest.h>

namespace orbelan::platform {
namespace {

TEST(Trimming, RemovesUnicodeWhitespaceAndNewlinesAtBothEnds) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // U+200A (E2 80 8A) is trimmed, but U+200B, one byte value further, is not. Bytes that form no
    // whole character end the trimming: the lone E2 80 stays, and so does the space before it,
    // which is then inside the text.
    const Case cases[] = {
        {"nothing to trim", "a b", "a b"},
        {"ASCII blanks and newlines", " \t\r\n a b \n\v\f", "a b"},
        {"only whitespace", " \n\t ", ""},
        {"empty", "", ""},
        {"no-break space and ideographic space", "\xC2\xA0x\xE3\x80\x80", "x"},
        {"next line, line and paragraph separators", "\xC2\x85x\xE2\x80\xA8\xE2\x80\xA9", "x"},
        {"en quad and hair space", "\xE2\x80\x80x\xE2\x80\x8A", "x"},
        {"zero-width space is not whitespace", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
        {"inner whitespace stays", " a \xC2\xA0 b ", "a \xC2\xA0 b"},
        {"multi-byte text at the edges stays", " \xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"},
        {"invalid byte stops trimming", " \xFF ", "\xFF"},
        {"truncated sequence at the end stays", "x \xE2\x80", "x \xE2\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimmingWhitespaceAndNewlines(c.input), c.expected) << c.name;
}

}  // namespace
}  // namespace orbelan::platform
