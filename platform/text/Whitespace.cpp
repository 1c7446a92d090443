/*
 * Trims both ends of UTF-8 text and returns a view into the caller's bytes, valid only as long as
 * they are. Each end is walked a character at a time: ASCII bytes are classified directly, others
 * are strictly decoded first. A walk stops at the first character that is not white space or does
 * not decode.
 */
#include "platform/text/Whitespace.h"

#include <unicode/uchar.h>

namespace orbelan::platform {
namespace {

// Lies above U+10FFFF, so no decoded character can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the UTF-8 sequence starting at text[i]; sets length, or gives kInvalid.
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    char32_t codePoint = 0;
    // The smallest code point that needs the sequence's length; anything below it is an overlong
    // encoding.
    char32_t minimum = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        // For E3 80 80 the lead gives 0x3, and the two continuation bytes shift it to 0xC0 and
        // then 0x3000, the ideographic space.
        length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        return kInvalid;
    }
    // Keeps the loop from reading past the end when the last character is cut short. length is
    // already set here, so callers test the result before using it.
    if (i + length > text.size()) return kInvalid;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return kInvalid;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // C0 A0 would decode to a plain space, but 0x20 is below the minimum of 0x80. Surrogates are
    // not characters in UTF-8 either.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return kInvalid;
    return codePoint;
}

}  // namespace

bool isWhitespaceOrNewline(char32_t codePoint) {
    // ASCII answers without the character database: only the space separates among printable characters.
    if (codePoint < 0x80) return codePoint == U' ' || codePoint == U'\t' || (codePoint >= 0x0A && codePoint <= 0x0D);
    // U+0085 is a control character, so the separator categories below would miss it.
    if (codePoint == 0x85) return true;
    if (codePoint > 0x10FFFF) return false;
    const auto category = u_charType(static_cast<UChar32>(codePoint));
    return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
}

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        // Most text is ASCII: its bytes are whole characters.
        const auto byte = static_cast<unsigned char>(text[start]);
        if (byte < 0x80) {
            if (!isWhitespaceOrNewline(byte)) break;
            ++start;
            continue;
        }
        std::size_t length = 0;
        const char32_t c = decodeAt(text, start, length);
        if (c == kInvalid || !isWhitespaceOrNewline(c)) break;
        start += length;
    }
    std::size_t end = text.size();
    // Text that is all white space has start at its end already, so this loop is skipped and the
    // result is empty.
    while (end > start) {
        const auto byte = static_cast<unsigned char>(text[end - 1]);
        if (byte < 0x80) {
            if (!isWhitespaceOrNewline(byte)) break;
            --end;
            continue;
        }
        // Step back over at most three continuation bytes to the lead byte of the last character.
        std::size_t lead = end - 1;
        while (lead > start && end - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
        std::size_t length = 0;
        const char32_t c = decodeAt(text, lead, length);
        // The decoded character must end exactly at end: in "x" E3 80 80 80 the lead at 1 gives
        // length 3, reaching 4 instead of 5, so the stray byte stops the trimming.
        if (c == kInvalid || lead + length != end || !isWhitespaceOrNewline(c)) break;
        end = lead;
    }
    return text.substr(start, end - start);
}

}  // namespace orbelan::platform
