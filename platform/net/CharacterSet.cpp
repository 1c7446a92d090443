/*
 * Percent-encodes and decodes URL text byte by byte, with sets of ASCII characters deciding what
 * may stay as written. Encoding makes two passes with the same test, one to count the escapes and
 * one to write them. Decoding is strict: a broken escape, or a result that is not UTF-8, gives no
 * string at all.
 */
#include "platform/net/CharacterSet.h"

#include <simdjson.h>

namespace orbelan::platform {

namespace {

constexpr std::string_view kAlphaNumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kUnreservedMarks = "-._~";
constexpr std::string_view kSubDelimiters = "!$&'()*+,;=";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

CharacterSet pathCharacters() {
    return CharacterSet(kAlphaNumeric).adding(kUnreservedMarks).adding(kSubDelimiters).adding(":@/");
}

}  // namespace

CharacterSet::CharacterSet(std::string_view characters) {
    for (char c : characters) {
        auto u = static_cast<unsigned char>(c);
        // Bytes from 128 up are skipped, so a set holds ASCII only.
        if (u < 128) members_[u] = true;
    }
}

const CharacterSet& CharacterSet::urlQueryAllowed() {
    static const CharacterSet set = pathCharacters().adding("?");
    return set;
}

const CharacterSet& CharacterSet::urlPathAllowed() {
    static const CharacterSet set = pathCharacters();
    return set;
}

const CharacterSet& CharacterSet::urlFragmentAllowed() {
    static const CharacterSet set = pathCharacters().adding("?");
    return set;
}

CharacterSet CharacterSet::removing(std::string_view characters) const {
    CharacterSet copy = *this;
    for (char c : characters) {
        auto u = static_cast<unsigned char>(c);
        if (u < 128) copy.members_[u] = false;
    }
    return copy;
}

CharacterSet CharacterSet::adding(std::string_view characters) const {
    CharacterSet copy = *this;
    const CharacterSet added(characters);
    for (std::size_t i = 0; i < members_.size(); ++i) copy.members_[i] = copy.members_[i] || added.members_[i];
    return copy;
}

namespace {

// Whether text[i] may stay as written: it is allowed, or, when escapes are kept, it starts a "%XX" escape.
bool staysAt(std::string_view text, std::size_t i, const CharacterSet& allowed, bool keepEscapes) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (allowed.contains(u)) return true;
    // Only the '%' is excused here. The two digits are tested on their own at the next positions,
    // so an escape survives whole only if allowed contains them. A cut-off "%4" at the end has its
    // '%' escaped, giving "%254".
    return keepEscapes && u == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0;
}

std::string encoding(std::string_view text, const CharacterSet& allowed, bool keepEscapes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t escapes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) escapes += staysAt(text, i, allowed, keepEscapes) ? 0 : 1;
    if (escapes == 0) return std::string(text);
    // One allocation of the exact size; the runs between escapes are copied whole.
    std::string out;
    // An escape turns one byte into three, so "a b" needs 3 + 2 = 5 bytes for "a%20b".
    out.reserve(text.size() + 2 * escapes);
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (staysAt(text, i, allowed, keepEscapes)) continue;
        // Unsigned, so that a byte above 127 cannot give a negative index into kHex.
        const auto u = static_cast<unsigned char>(text[i]);
        out.append(text.substr(run, i - run));
        const char escape[3] = {'%', kHex[u >> 4], kHex[u & 0xF]};
        out.append(escape, 3);
        // run marks the first byte not yet copied; the append after the loop takes the tail.
        run = i + 1;
    }
    out.append(text.substr(run));
    return out;
}

}  // namespace

std::string addingPercentEncoding(std::string_view text, const CharacterSet& allowed) {
    return encoding(text, allowed, false);
}

// With a set that lacks '%', "%20" stays as it is here, while addingPercentEncoding makes it
// "%2520".
std::string addingPercentEncodingKeepingEscapes(std::string_view text, const CharacterSet& allowed) {
    return encoding(text, allowed, true);
}

std::optional<std::string> removingPercentEncoding(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        // Steps past the digits, so decoding happens once: "%2541" gives "%41", not "A".
        i += 2;
    }
    // Checked on the whole result, since one character may span several escapes: "%C3%A9" is
    // valid, "%C3" alone is not.
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

// Looks at the escapes' form only: "%FF" passes here, yet removingPercentEncoding refuses it as
// invalid UTF-8.
bool hasValidPercentEscapes(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return false;
        i += 2;
    }
    return true;
}

bool isValidUTF8(std::string_view bytes) {
    // Answer bodies run to megabytes; a byte-at-a-time loop cost more than the transfer itself.
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

}  // namespace orbelan::platform
