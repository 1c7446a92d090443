/*
 * Checks and reads JSON straight from the document's bytes, with one cursor, at_, that moves
 * forward over them. build picks a routine by the value's first byte, and the object and array
 * routines call it again for their children, so the call stack follows the nesting. A null out
 * asks for the same checks with nothing stored. A refusal sets redo_ through fail, and the false
 * it returns is passed up unchanged. Texts stay views into the document unless they hold escapes;
 * those are rewritten by unescape, after escape has checked them.
 */
#include "platform/json/ScanReader.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <tuple>

#include "platform/json/Decimal.h"
#include "platform/json/OnDemandReader.h"

namespace orbelan::platform::jsonread {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 to 15 for a digit in either letter case, so -1 cannot be mistaken for a value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits at p as a code unit, or -1.
long codeUnit(const char* p) {
    long unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0) return -1;
        // For 00e9 the unit goes 0, 0, 14, 233.
        unit = unit * 16 + digit;
    }
    return unit;
}

// Returns the place after the one to four bytes written. U+00E9 takes the second branch: 0xC0 | 3
// gives 0xC3, then 0x80 | 0x29 gives 0xA9.
char* putUtf8(char* out, std::uint32_t point) {
    if (point < 0x80) {
        *out++ = static_cast<char>(point);
    } else if (point < 0x800) {
        *out++ = static_cast<char>(0xC0 | (point >> 6));
        *out++ = static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (point >> 12));
        *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (point & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (point >> 18));
        *out++ = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (point & 0x3F));
    }
    return out;
}

}  // namespace

// Expects p on the backslash and moves it only on success, by 2, 6 or 12 bytes.
bool ScanReader::escape(const char*& p) const {
    if (end_ - p < 2) return false;
    switch (p[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': p += 2; return true;
        case 'u': break;
        default: return false;
    }
    // codeUnit reads four bytes with no bound of its own, so the backslash, the u and the digits
    // must be known to fit first.
    if (end_ - p < 6) return false;
    const long unit = codeUnit(p + 2);
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;  // a low surrogate comes only second
    if (unit < 0xD800 || unit > 0xDBFF) {
        p += 6;
        return true;
    }
    // A high surrogate needs its low one right after it.
    if (end_ - p < 12 || p[6] != '\\' || p[7] != 'u') return false;
    const long low = codeUnit(p + 8);
    // A bad hex digit gives -1, which is below 0xDC00, so this range test refuses it too.
    if (low < 0xDC00 || low > 0xDFFF) return false;
    p += 12;
    return true;
}

bool ScanReader::utf8(const char*& p) const {
    const auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p[i]); };
    const std::ptrdiff_t left = end_ - p;
    const unsigned char lead = byte(0);
    // The second byte's range depends on the lead: no overlong forms, no surrogates, nothing past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    std::ptrdiff_t length = 0;
    // The leads 0xC0 and 0xC1 are left out because they could spell nothing but ASCII in two
    // bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 9F BF would spell U+07FF, which fits in two bytes, so the second byte starts at 0xA0
        // here.
        if (lead == 0xE0) low = 0xA0;
        // ED A0 80 would spell U+D800, the first surrogate.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return false;
    }
    // The length is tested first, so byte(1) is not read past the end of the document.
    if (left < length || byte(1) < low || byte(1) > high) return false;
    for (std::ptrdiff_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return false;
    }
    p += length;
    return true;
}

char* ScanReader::lasting(std::size_t n) {
    if (roomLeft_ < n) {
        // Blocks grow as escaped texts keep coming, so a document full of them costs few allocations.
        const std::size_t size = std::max(n, std::size_t{4096} << std::min<std::size_t>(blocks_.size(), 6));
        // Block sizes go 4096, 8192 and on to 262144 from the seventh block, or n itself when that
        // is larger. Room left in the block before is given up.
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        room_ = blocks_.back().get();
        roomLeft_ = size;
    }
    char* out = room_;
    room_ += n;
    roomLeft_ -= n;
    return out;
}

std::string_view ScanReader::unescape(std::string_view raw, Keep keep) {
    // A text never grows as its escapes are undone, and its escapes were checked as it was read.
    char* out = nullptr;
    if (keep == Keep::always) {
        out = lasting(raw.size());
    } else {
        // Resizing may move or overwrite the text given out before, so a text kept briefly must be
        // used before the next escaped one is read.
        scratch_.resize(raw.size());
        out = scratch_.data();
    }
    char* const first = out;
    const char* p = raw.data();
    const char* const end = p + raw.size();
    while (p < end) {
        const char* slash = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
        if (slash == nullptr) slash = end;
        // The run before the backslash is copied whole; a text's tail with no more escapes goes
        // the same way and ends the loop.
        std::memcpy(out, p, static_cast<std::size_t>(slash - p));
        out += slash - p;
        if (slash == end) break;
        p = slash + 2;
        switch (slash[1]) {
            case 'b': *out++ = '\b'; break;
            case 'f': *out++ = '\f'; break;
            case 'n': *out++ = '\n'; break;
            case 'r': *out++ = '\r'; break;
            case 't': *out++ = '\t'; break;
            case 'u': {
                auto point = static_cast<std::uint32_t>(codeUnit(slash + 2));
                p = slash + 6;
                // The second half needs no test, as escape accepted the pair. D83D and DE00 give
                // 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
                if (point >= 0xD800 && point <= 0xDBFF) {
                    point =
                        0x10000 + ((point - 0xD800) << 10) + (static_cast<std::uint32_t>(codeUnit(slash + 8)) - 0xDC00);
                    p = slash + 12;
                }
                // Six bytes of escape become at most three here and a pair's twelve become four,
                // so the room of raw.size() bytes is enough.
                out = putUtf8(out, point);
                break;
            }
            default: *out++ = slash[1]; break;  // " \ /
        }
    }
    return std::string_view(first, static_cast<std::size_t>(out - first));
}

// Walks a local p and moves at_ after the last check, so a refused number leaves the cursor at its
// start.
bool ScanReader::number(std::string_view& out) {
    const char* p = at_;
    if (byteAt(p) == '-') ++p;
    // A leading zero stands alone: in 01 the 1 is left over, and endsToken refuses it below.
    if (byteAt(p) == '0') {
        ++p;
    } else if (isDigit(byteAt(p))) {
        while (isDigit(byteAt(p))) ++p;
    } else {
        return fail();
    }
    if (byteAt(p) == '.') {
        ++p;
        if (!isDigit(byteAt(p))) return fail();
        while (isDigit(byteAt(p))) ++p;
    }
    if (byteAt(p) == 'e' || byteAt(p) == 'E') {
        ++p;
        if (byteAt(p) == '+' || byteAt(p) == '-') ++p;
        if (!isDigit(byteAt(p))) return fail();
        while (isDigit(byteAt(p))) ++p;
    }
    if (!endsToken(byteAt(p))) return fail();
    out = std::string_view(at_, static_cast<std::size_t>(p - at_));
    at_ = p;
    return true;
}

bool ScanReader::literal(std::string_view word) {
    // The length is compared before the bytes so that memcmp stays within the document. The test
    // after the word refuses trues, while a document that ends there passes, as byteAt gives 0.
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0 ||
        !endsToken(byteAt(at_ + word.size()))) {
        return fail();
    }
    at_ += word.size();
    return true;
}

// Expects at_ on the value's first byte, with blanks already passed, and leaves it right after the
// value. After false, out may hold null still, and the document has to be read another way.
bool ScanReader::build(JsonValue* out) {
    switch (byteAt(at_)) {
        case '{': return buildObject(out);
        case '[': return buildArray(out);
        case '"': {
            std::string_view value;
            if (!text(value, out != nullptr ? Keep::briefly : Keep::never)) return false;
            if (out != nullptr) emplaceInNull(out, value);
            return true;
        }
        case 't':
            if (!literal("true")) return false;
            if (out != nullptr) emplaceInNull(out, true);
            return true;
        case 'f':
            if (!literal("false")) return false;
            if (out != nullptr) emplaceInNull(out, false);
            return true;
        // out holds null already, so there is nothing to store.
        case 'n': return literal("null");
        default: {
            // Checked even when only passed over, as the on-demand reader does: a number beyond the
            // decimal range fails the document. A plain integer of up to 18 digits is within it.
            std::int64_t ignored = 0;
            // When this is false the cursor has not moved, and number reads the same token from
            // its start.
            if (out == nullptr && shortInteger(ignored)) return true;
            std::string_view token;
            if (!number(token)) return false;
            auto value = Decimal::parse(token);
            if (!value) return fail();
            if (out != nullptr) emplaceInNull(out, *value);
            return true;
        }
    }
}

bool ScanReader::buildObject(JsonValue* out) {
    std::vector<Member>* stack = nullptr;
    if (out != nullptr) {
        // The level is taken before open raises depth_, so the containers nested in this one
        // gather their children in other stacks.
        stack = &level(members_, depth_);
        stack->clear();
    }
    if (!open()) return false;
    // An empty object ends here. Once a comma is passed a key must follow, so a comma before the
    // closing brace fails.
    if (!close('}')) {
        do {
            std::string_view name;
            if (!key(name, out != nullptr ? Keep::briefly : Keep::never)) return false;
            JsonValue* value = nullptr;
            if (stack != nullptr) {
                stack->push_back(JsonMember{JsonKey(name), JsonValue()});
                // This pointer holds while the value is built: nested members go to deeper stacks,
                // and this one grows again only for the next key.
                value = &stack->back().second;
            }
            if (!build(value)) return false;
        } while (next());
        if (!close('}')) return fail();
    }
    if (stack != nullptr) {
        // The members are handed over in document order, with repeated keys still among them.
        emplaceInNull(out, JsonObject::fromUnsorted(stack->data(), stack->size()));
        stack->clear();
    }
    return true;
}

bool ScanReader::buildArray(JsonValue* out) {
    std::vector<JsonValue>* stack = nullptr;
    if (out != nullptr) {
        stack = &level(values_, depth_);
        stack->clear();
    }
    if (!open()) return false;
    if (!close(']')) {
        do {
            if (!build(stack != nullptr ? &stack->emplace_back() : nullptr)) return false;
        } while (next());
        if (!close(']')) return fail();
    }
    if (stack != nullptr) {
        emplaceInNull(out,
                      JsonValue::Array(std::make_move_iterator(stack->begin()), std::make_move_iterator(stack->end())));
        // Drops the moved-from elements but keeps the vector's capacity for the next array at this
        // depth.
        stack->clear();
    }
    return true;
}

}  // namespace orbelan::platform::jsonread
