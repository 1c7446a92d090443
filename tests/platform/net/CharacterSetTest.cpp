#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/CharacterSet.h"

namespace orbelan::platform {
namespace {

struct UTF8Case {
    std::string bytes;
    bool valid;
};

TEST(CharacterSetTest, ValidatesUTF8AtEveryPositionOfALongText) {
    const std::vector<UTF8Case> cases = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9", true},           // é
        {"\xE2\x82\xAC", true},       // €
        {"\xF0\x9F\x98\x80", true},   // U+1F600
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF, the last code point
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong, three bytes
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x82", false},          // cut short
        {"\x80", false},              // a lone continuation byte
        {"\xFF", false},
        {std::string("nul\0inside", 10), true},
    };
    // A long ASCII run before and after: a fast path over plain text must still see the bad byte.
    const std::string padding(100, 'a');
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUTF8(c.bytes), c.valid) << "case " << testing::PrintToString(c.bytes);
        for (std::size_t offset : {0, 1, 7, 31, 63}) {
            std::string text = padding.substr(0, offset) + c.bytes + padding;
            EXPECT_EQ(isValidUTF8(text), c.valid) << "offset " << offset << " " << testing::PrintToString(c.bytes);
        }
    }
}

}  // namespace
}  // namespace orbelan::platform
