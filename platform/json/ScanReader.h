#pragma once

// A reader that walks a document's text itself, byte by byte and a word at a time, instead of
// through simdjson's index of it. Internal to the JSON reader's sources; not installed.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/ByteWord.h"
#include "platform/json/JsonReadContext.h"
#include "platform/json/JsonValue.h"

namespace orbelan::platform::jsonread {

// simdjson's index of a document takes several times the document's size (four bytes per input byte,
// and room for every text unescaped); for a large document that is most of what a decode holds. This
// reader keeps only its place in the text, the depth, and room for the few texts that hold escapes, so
// it reads the document where it lies, with no padding after it. It takes only documents that are
// valid in every part (grammar, UTF-8, escapes, numbers within the decimal range, nesting within the
// limit): anything else makes it give up, and the whole read is done again on the on-demand reader,
// which gives the error. So it may refuse what that reader takes, never take what it refuses.
class ScanReader {
public:
    ScanReader(std::string_view text, std::size_t maxDepth)
        : at_(text.data()), end_(text.data() + text.size()), maxDepth_(maxDepth) {}

    ScanReader(const ScanReader&) = delete;
    ScanReader& operator=(const ScanReader&) = delete;

    // Where the next value to read starts; reads come in document order, once each.
    const char* at() const { return at_; }
    bool failed() const { return redo_; }
    bool fail() {
        redo_ = true;
        return false;
    }
    // Whether the value at start is the next one to read.
    bool isNext(const char* start) const { return !redo_ && at_ == start; }
    // The byte at p, or 0 (which starts nothing and ends nothing) at the end of the document.
    char byteAt(const char* p) const { return p < end_ ? *p : '\0'; }

    // The cursor is read into a local and written back once per step: a store through a reference
    // (a text handed out, say) could alias it, which would make the compiler reload it after each one.
    void skipSpace() { at_ = blanksFrom(at_); }
    // Whether only blanks are left.
    bool atEnd() {
        skipSpace();
        return at_ == end_;
    }

    // Steps into the array or object whose bracket is next, and past the blanks after it.
    bool open() {
        if (depth_ >= maxDepth_) return fail();
        ++depth_;
        at_ = blanksFrom(at_ + 1);
        return true;
    }
    // Steps out of the container when its closing bracket is next.
    bool close(char bracket) {
        if (byteAt(at_) != bracket) return false;
        ++at_;
        --depth_;
        return true;
    }
    // Steps past the blanks after a value and a comma, and the blanks after it, when one is next.
    bool next() {
        const char* p = at_;
        if (p == end_ || *p != ',') {  // a value is mostly followed by its comma right away
            p = blanksFrom(p);
            if (byteAt(p) != ',') {
                at_ = p;
                return false;
            }
        }
        at_ = blanksFrom(p + 1);
        return true;
    }

    // Where an unescaped text goes: into room that lasts as long as the reader, into scratch room that
    // the next text reuses, or nowhere (the text is only checked).
    enum class Keep { always, briefly, never };

    // Reads the key that is next, its colon and the blanks around it.
    bool key(std::string_view& out, Keep keep = Keep::always) {
        const char* p = at_;
        if (byteAt(p) != '"' || !text(p, out, keep)) return fail();
        return colon(p);
    }
    // Reads the key that is next, its colon and the blanks around it, when it is expected, a key that holds
    // nothing a text escapes or checks: its bytes are then compared where they lie instead of scanned.
    // False, with nothing read, when the key that is next is another; false and failed without its colon.
    bool keyIs(std::string_view expected) {
        const std::size_t size = expected.size();
        if (static_cast<std::size_t>(end_ - at_) < size + 2 || *at_ != '"') return false;
        const char* const first = at_ + 1;
        if (first[size] != '"' || !byteword::sameBytes(first, expected.data(), size)) return false;
        return colon(first + size + 1);
    }

    // Reads the text whose quote is next. Its bytes are given as they lie unless they hold an escape.
    bool text(std::string_view& out, Keep keep) {
        const char* p = at_;
        if (!text(p, out, keep)) return false;
        at_ = p;
        return true;
    }

    // The number that is next, checked against JSON's grammar; its text is given.
    bool number(std::string_view& out);
    // The plain integer of up to 18 digits that is next, as integerOfText reads it, without parsing it
    // twice; false, with nothing read, when the number that is next is any other.
    bool shortInteger(std::int64_t& out) {
        const char* p = at_;
        const bool negative = byteAt(p) == '-';
        if (negative) ++p;
        const char* const digits = p;
        std::int64_t value = 0;
        while (p < end_ && *p >= '0' && *p <= '9' && p - digits < 18) value = value * 10 + (*p++ - '0');
        const std::ptrdiff_t count = p - digits;
        // A nineteenth digit fails endsToken, as do a fraction and an exponent.
        if (count == 0 || (count > 1 && *digits == '0') || !endsToken(byteAt(p))) return false;
        out = negative ? -value : value;
        at_ = p;
        return true;
    }
    // The literal that is next: true, false or null.
    bool literal(std::string_view word);

    // Builds the value that is next into out, which holds null, or only checks it when out is nullptr.
    // Nesting is bounded by the depth limit, so this recursion is bounded too.
    bool build(JsonValue* out);

private:
    // Steps past the colon at p or after the blanks there, and the blanks after it.
    bool colon(const char* p) {
        if (byteAt(p) != ':') {
            p = blanksFrom(p);
            if (byteAt(p) != ':') return fail();
        }
        at_ = blanksFrom(p + 1);
        return true;
    }
    static bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    const char* blanksFrom(const char* p) const {
        // Most tokens are followed by nothing or one space, and then by more of the text.
        if (end_ - p >= 2) {
            if (*p == ' ') ++p;
            if (static_cast<unsigned char>(*p) > ' ') return p;
        }
        while (p < end_ && static_cast<unsigned char>(*p) <= ' ' && isBlank(*p)) ++p;
        return p;
    }
    // Reads the text whose quote is at p and moves p past its closing quote.
    [[gnu::always_inline]] bool text(const char*& at, std::string_view& out, Keep keep) {
        const char* const first = at + 1;
        const char* p = first;
        bool escaped = false;
        for (;;) {
            p = special(p);
            if (p == end_) return fail();
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"') break;
            if (c == '\\') {
                escaped = true;
                if (!escape(p)) return fail();
            } else if (c >= 0x80) {
                if (!utf8(p)) return fail();
            } else {
                return fail();  // a control character
            }
        }
        at = p + 1;
        out = std::string_view(first, static_cast<std::size_t>(p - first));
        if (escaped && keep != Keep::never) out = unescape(out, keep);
        return true;
    }
    // What may follow a number or a literal: a blank, a comma, a closing bracket or the end.
    static bool endsToken(char c) { return c == ',' || c == '}' || c == ']' || c == '\0' || isBlank(c); }

    // The first quote, backslash, control character or byte outside ASCII from p on, or the end. Forced
    // inline: most texts end within its first word, and a call costs about as much as testing it.
    [[gnu::always_inline]] const char* special(const char* p) const {
        // Most keys end within the first word. Past it, sixteen bytes a step, in two words whose flags
        // are both computed, so that the step ends the text whichever word holds its end.
        if (end_ - p >= 8) {
            const std::uint64_t first = flagged(byteword::load(p));
            if (first != 0) return p + std::countr_zero(first) / 8;
            p += 8;
        }
        while (end_ - p >= 16) {
            const std::uint64_t low = flagged(byteword::load(p));
            const std::uint64_t high = flagged(byteword::load(p + 8));
            if ((low | high) != 0) return p + (low != 0 ? std::countr_zero(low) / 8 : 8 + std::countr_zero(high) / 8);
            p += 16;
        }
        while (p < end_) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
            ++p;
        }
        return end_;
    }
    // The quotes, backslashes, control characters and bytes outside ASCII of word; the lowest flag is
    // exact, as each part flags its own lowest byte exactly. Bytes below 0x20 borrow in the subtraction.
    static std::uint64_t flagged(std::uint64_t word) {
        using namespace byteword;
        return bytesEqual(word, '"') | bytesEqual(word, '\\') | (((word - kOnes * 0x20) | word) & kHighs);
    }

    // Checks the escape at p and moves p past it.
    bool escape(const char*& p) const;
    // Checks the UTF-8 sequence at p and moves p past it.
    bool utf8(const char*& p) const;
    // The text of raw with its escapes undone, in room as keep says.
    std::string_view unescape(std::string_view raw, Keep keep);
    // Room for n bytes that lasts as long as the reader.
    char* lasting(std::size_t n);
    bool buildObject(JsonValue* out);
    bool buildArray(JsonValue* out);

    const char* at_;
    const char* const end_;
    std::size_t depth_ = 0;
    const std::size_t maxDepth_;
    bool redo_ = false;
    // Unescaped texts that must last: in blocks, so that texts handed out never move.
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* room_ = nullptr;
    std::size_t roomLeft_ = 0;
    std::string scratch_;
    // The children of the containers a tree build has open, one stack per nesting level, as the
    // on-demand reader keeps them.
    std::deque<std::vector<JsonValue>> values_;
    std::deque<std::vector<Member>> members_;
};

}  // namespace orbelan::platform::jsonread
