// Run at configure time: exits 0 only when simdjson's DOM parse lays out its tape, its string buffer and its
// index of structural characters as the JSON reader's tape path reads them. Any other outcome, a failure to
// compile included, leaves that path out of the build.

#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using Type = simdjson::internal::tape_type;

// Raised by expect() and read twice in main: before the checks at fixed tape indexes, and for the
// exit code.
int failures = 0;

// Reports a mismatch and carries on, so one run can list several. A caller whose next step relies
// on the condition must test it again itself.
void expect(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "tape layout differs: %s\n", what);
    ++failures;
}

// The type letter is the top byte of a tape word; the shift is on an unsigned value, so nothing
// but those 8 bits remains.
char typeAt(const std::uint64_t* words, std::size_t at) { return static_cast<char>(words[at] >> 56); }

std::uint64_t payloadAt(const std::uint64_t* words, std::size_t at) {
    return words[at] & simdjson::internal::JSON_VALUE_MASK;
}

// The payload of a text's word is a byte offset into the string buffer, where a 4-byte length
// precedes the characters. The length is copied out because that offset need not be aligned. The
// view points into the parser's buffer, so it must not outlive the parser or a further parse.
std::string_view textAt(const std::uint8_t* strings, const std::uint64_t* words, std::size_t at) {
    const std::uint8_t* start = strings + payloadAt(words, at);
    std::uint32_t length = 0;
    std::memcpy(&length, start, sizeof length);
    return std::string_view(reinterpret_cast<const char*>(start + sizeof length), length);
}

// Where each bracket, colon, comma, text and other value of a document starts, in document order.
std::vector<std::uint32_t> structuralsOf(std::string_view text) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '"') {
            out.push_back(static_cast<std::uint32_t>(i));
            // Starts past the opening quote, the one position recorded for a text. A backslash
            // skips the character after it, so an escaped quote does not end the text.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
            ++i;
        } else if (std::strchr("{}[],:", c) != nullptr) {
            out.push_back(static_cast<std::uint32_t>(i++));
        } else {
            // A number or literal is recorded once, at its first character: -2 gives one entry, at
            // the minus sign.
            out.push_back(static_cast<std::uint32_t>(i));
            while (i < text.size() && std::strchr("{}[],: \n\t\r\"", text[i]) == nullptr) ++i;
        }
    }
    return out;
}

}  // namespace

int main() {
    // payloadAt() relies on this mask, so it is checked before any payload is read.
    expect(simdjson::internal::JSON_VALUE_MASK == 0x00FFFFFFFFFFFFFFull, "value mask");
    const char kinds[] = {static_cast<char>(Type::ROOT),         static_cast<char>(Type::START_ARRAY),
                          static_cast<char>(Type::START_OBJECT), static_cast<char>(Type::END_ARRAY),
                          static_cast<char>(Type::END_OBJECT),   static_cast<char>(Type::STRING),
                          static_cast<char>(Type::INT64),        static_cast<char>(Type::UINT64),
                          static_cast<char>(Type::DOUBLE),       static_cast<char>(Type::TRUE_VALUE),
                          static_cast<char>(Type::FALSE_VALUE),  static_cast<char>(Type::NULL_VALUE)};
    // The array has no terminating zero, hence the explicit size; the letters must stand in the
    // same order as the enumerators above.
    expect(std::string_view(kinds, sizeof kinds) == "r[{]}\"ludtfn", "type letters");

    // In the raw string \n stays a backslash and an n, so the parser has something to unescape.
    // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer, which brings out
    // the unsigned type.
    const std::string_view text = R"( {"a" : [1, -2,18446744073709551615,2.5,"t\n",true,false,null],"b":{},"c":[]} )";
    const simdjson::padded_string padded(text);
    // Owns the tape, the string buffer and the structural indexes that main reads through raw
    // pointers below, so it has to stay alive and must not parse again before the last check.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
        std::fprintf(stderr, "tape layout differs: the probe document does not parse\n");
        return 1;
    }
    const std::uint64_t* words = parser.doc.tape.get();
    const std::uint8_t* strings = parser.doc.string_buf.get();
    // r { "a" [ l1 l-2 u d " t f n ] "b" { } "c" [ ] } r
    const std::string_view expected = "r{\"[llud\"tfn]\"{}\"[]}r";
    std::string types;
    // Stops after as many types as expected, not at a tape length: 21 types, four of them numbers
    // with a second word, cover indexes 0 to 24.
    for (std::size_t at = 0; types.size() < expected.size(); ++at) {
        types.push_back(typeAt(words, at));
        const char type = typeAt(words, at);
        if (type == 'l' || type == 'u' || type == 'd') ++at;  // the number's own word
    }
    expect(types == expected, "tape types");
    // The checks below use fixed indexes, which mean nothing unless the sequence of types matched.
    if (failures > 0) return 1;

    // Indexes: 0 r, 1 {, 2 "a", 3 [, 4-5 1, 6-7 -2, 8-9 u, 10-11 2.5, 12 text, 13 t, 14 f, 15 n, 16 ],
    // 17 "b", 18 {, 19 }, 20 "c", 21 [, 22 ], 23 }, 24 r.
    expect(static_cast<std::uint32_t>(words[1]) == 24, "an object's word names the index after its end");
    // The count takes the 24 bits above the 32-bit index: here 3, for "a", "b" and "c".
    expect(((payloadAt(words, 1) >> 32) & 0xFFFFFF) == 3, "an object's word counts its members");
    expect(static_cast<std::uint32_t>(words[3]) == 17, "a list's word names the index after its end");
    expect(((payloadAt(words, 3) >> 32) & 0xFFFFFF) == 8, "a list's word counts its elements");
    // The object opens at 18 and closes at 19, so its word names 20, with a count of 0.
    expect(static_cast<std::uint32_t>(words[18]) == 20 && ((payloadAt(words, 18) >> 32) & 0xFFFFFF) == 0,
           "an empty object's word");
    expect(static_cast<std::uint32_t>(words[21]) == 23 && ((payloadAt(words, 21) >> 32) & 0xFFFFFF) == 0,
           "an empty list's word");
    expect(textAt(strings, words, 2) == "a" && textAt(strings, words, 17) == "b", "keys");
    expect(textAt(strings, words, 12) == "t\n", "texts are unescaped, after their length");
    std::int64_t small = 0;
    // Copies the bits into a signed integer: the tape word for -2 reads as 2^64 - 2 when unsigned.
    std::memcpy(&small, &words[7], sizeof small);
    expect(words[5] == 1 && small == -2, "whole numbers follow their word");
    expect(words[9] == 18446744073709551615ull, "large whole numbers follow their word");
    double fraction = 0;
    std::memcpy(&fraction, &words[11], sizeof fraction);
    expect(fraction == 2.5, "other numbers follow their word");

    // Offsets count from the start of the text, leading space included: 1 for the brace, 2 for
    // "a", 6 for the colon, 8 for the bracket.
    const std::vector<std::uint32_t> structurals = structuralsOf(text);
    const std::uint32_t count = parser.implementation->n_structural_indexes;
    const std::uint32_t* indexes = parser.implementation->structural_indexes.get();
    // The parser may hold more entries than the scan found; only the leading ones are compared.
    expect(count >= structurals.size(), "structural count");
    // expect() does not stop the program, so the count is tested again to keep memcmp within the
    // parser's entries.
    if (count >= structurals.size()) {
        expect(std::memcmp(indexes, structurals.data(), structurals.size() * sizeof(std::uint32_t)) == 0,
               "structural characters in document order");
    }
    return failures == 0 ? 0 : 1;
}
