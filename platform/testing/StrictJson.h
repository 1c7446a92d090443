#pragma once

// A strict JSON recogniser written from RFC 8259's grammar alone, sharing no code with the kit's reader or
// with simdjson, for tests and fuzz targets that hold the reader to the standard: a second opinion that
// the readers' agreement with each other cannot give. Header-only, so that fuzz targets need no library.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace orbelan::testing {

/// What the recogniser makes of some bytes.
struct StrictJsonVerdict {
    /// Whether the bytes are one JSON text: RFC 8259's grammar in UTF-8, texts holding no lone UTF-16
    /// surrogate escape (which UTF-8 cannot hold, as RFC 7493 rules out too).
    bool valid = false;
    /// Why not, with the offset of the fault.
    std::string fault;
    /// The deepest nesting of arrays and objects.
    std::size_t depth = 0;
    /// Whether the top-level value is a text, number, Boolean or null.
    bool scalarRoot = false;
    /// The decimal order of magnitude of the largest non-zero number (n for numbers from 10^n up to 10^(n+1)),
    /// saturated far beyond any reader's range; kNoNumber when the text holds none.
    std::int64_t largestOrder = kNoNumber;

    static constexpr std::int64_t kNoNumber = std::numeric_limits<std::int64_t>::min();
};

namespace strictjson {

class Recogniser {
public:
    explicit Recogniser(std::string_view bytes)
        : p_(reinterpret_cast<const unsigned char*>(bytes.data())), begin_(p_), end_(p_ + bytes.size()) {}

    StrictJsonVerdict run() {
        enum class Next { value, key, after };
        skipBlanks();
        verdict_.scalarRoot = p_ < end_ && *p_ != '{' && *p_ != '[';
        std::vector<unsigned char> open;  // the brackets of the containers around the place, innermost last
        Next next = Next::value;
        for (;;) {
            skipBlanks();
            if (next == Next::value) {
                if (p_ == end_) return fault("a value expected");
                const unsigned char c = *p_;
                if (c == '{' || c == '[') {
                    open.push_back(c);
                    verdict_.depth = std::max(verdict_.depth, open.size());
                    ++p_;
                    skipBlanks();
                    if (p_ < end_ && *p_ == (c == '{' ? '}' : ']')) {
                        ++p_;
                        open.pop_back();
                        next = Next::after;
                    } else {
                        next = c == '{' ? Next::key : Next::value;
                    }
                    continue;
                }
                if (!(c == '"'   ? text()
                      : c == 't' ? word("true")
                      : c == 'f' ? word("false")
                      : c == 'n' ? word("null")
                                 : number())) {
                    return verdict_;
                }
                next = Next::after;
            } else if (next == Next::key) {
                if (p_ == end_ || *p_ != '"') return fault("a key expected");
                if (!text()) return verdict_;
                skipBlanks();
                if (p_ == end_ || *p_ != ':') return fault("a colon expected");
                ++p_;
                next = Next::value;
            } else {
                if (open.empty()) {
                    if (p_ != end_) return fault("content after the value");
                    verdict_.valid = true;
                    return verdict_;
                }
                if (p_ == end_) return fault("the text ends inside a container");
                const unsigned char closing = open.back() == '{' ? '}' : ']';
                if (*p_ == ',') {
                    ++p_;
                    next = open.back() == '{' ? Next::key : Next::value;
                } else if (*p_ == closing) {
                    ++p_;
                    open.pop_back();
                } else {
                    return fault("a comma or a closing bracket expected");
                }
            }
        }
    }

private:
    StrictJsonVerdict fault(const char* why) {
        verdict_.valid = false;
        verdict_.fault = std::string(why) + " at byte " + std::to_string(p_ - begin_);
        return verdict_;
    }
    bool failed(const char* why) {
        fault(why);
        return false;
    }

    void skipBlanks() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    bool word(std::string_view w) {
        if (static_cast<std::size_t>(end_ - p_) < w.size() ||
            std::string_view(reinterpret_cast<const char*>(p_), w.size()) != w)
            return failed("an unknown literal");
        p_ += w.size();
        return true;
    }
    static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
    static int hex(unsigned char c) {
        if (isDigit(c)) return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // The \uXXXX escape at p_, moved past; -1 when it is none.
    long unit() {
        if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return -1;
        long value = 0;
        for (int i = 2; i < 6; ++i) {
            const int digit = hex(p_[i]);
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        p_ += 6;
        return value;
    }
    // One UTF-8 sequence at p_ (RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF), moved past.
    bool utf8() {
        const unsigned char lead = *p_;
        std::ptrdiff_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return failed("a byte that starts no UTF-8 sequence");
        }
        if (end_ - p_ < length || p_[1] < low || p_[1] > high) return failed("a broken UTF-8 sequence");
        for (std::ptrdiff_t i = 2; i < length; ++i) {
            if (p_[i] < 0x80 || p_[i] > 0xBF) return failed("a broken UTF-8 sequence");
        }
        p_ += length;
        return true;
    }
    bool text() {
        ++p_;  // "
        for (;;) {
            if (p_ == end_) return failed("an unterminated text");
            const unsigned char c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return failed("a control character in a text");
            if (c >= 0x80) {
                if (!utf8()) return false;
                continue;
            }
            if (c != '\\') {
                ++p_;
                continue;
            }
            if (end_ - p_ < 2) return failed("an unterminated escape");
            const unsigned char kind = p_[1];
            if (std::string_view("\"\\/bfnrt").find(static_cast<char>(kind)) != std::string_view::npos) {
                p_ += 2;
                continue;
            }
            if (kind != 'u') return failed("an unknown escape");
            const long first = unit();
            if (first < 0) return failed("\\u without four hex digits");
            if (first >= 0xDC00 && first <= 0xDFFF) return failed("a lone low surrogate");
            if (first >= 0xD800 && first <= 0xDBFF) {
                const long second = unit();
                if (second < 0xDC00 || second > 0xDFFF) return failed("a high surrogate without its low one");
            }
        }
    }
    bool number() {
        if (*p_ == '-') ++p_;
        const unsigned char* const digits = p_;
        if (p_ < end_ && *p_ == '0') {
            ++p_;
        } else if (p_ < end_ && *p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && isDigit(*p_)) ++p_;
        } else {
            return failed("a value expected");
        }
        const std::int64_t wholeDigits = p_ - digits;
        const unsigned char* fraction = p_;
        const unsigned char* fractionEnd = p_;
        if (p_ < end_ && *p_ == '.') {
            fraction = ++p_;
            if (p_ == end_ || !isDigit(*p_)) return failed("a fraction without digits");
            while (p_ < end_ && isDigit(*p_)) ++p_;
            fractionEnd = p_;
        }
        std::int64_t exponent = 0;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            bool negative = false;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) negative = *p_++ == '-';
            if (p_ == end_ || !isDigit(*p_)) return failed("an exponent without digits");
            for (; p_ < end_ && isDigit(*p_); ++p_)
                exponent = std::min<std::int64_t>(exponent * 10 + (*p_ - '0'), kFar);
            if (negative) exponent = -exponent;
        }
        // The first non-zero digit sets the order: 10^(whole digits before it - 1) times 10^exponent.
        std::int64_t place = wholeDigits - 1;
        for (const unsigned char* d = digits; d < digits + wholeDigits; ++d, --place) {
            if (*d != '0') return noteOrder(place + exponent);
        }
        for (const unsigned char* d = fraction; d < fractionEnd; ++d, --place) {
            if (*d != '0') return noteOrder(place + exponent);
        }
        return true;  // zero
    }
    bool noteOrder(std::int64_t order) {
        verdict_.largestOrder = std::max(verdict_.largestOrder, order);
        return true;
    }

    static constexpr std::int64_t kFar = std::int64_t{1} << 40;

    const unsigned char* p_;
    const unsigned char* const begin_;
    const unsigned char* const end_;
    StrictJsonVerdict verdict_;
};

}  // namespace strictjson

/// Whether bytes are one JSON text, and the facts a reader's limits judge.
inline StrictJsonVerdict checkStrictJson(std::string_view bytes) { return strictjson::Recogniser(bytes).run(); }

}  // namespace orbelan::testing
