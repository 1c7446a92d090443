#include "platform/json/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/json/ByteWord.h"
#include "platform/text/Normalization.h"

namespace orbelan::platform {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t length = 0;
    unsigned min = 0;
    unsigned codepoint = 0;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        codepoint = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        codepoint = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        codepoint = c & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        codepoint = (codepoint << 6) | (byte(i + k) & 0x3F);
    }
    if (codepoint < min || codepoint > 0x10FFFF || (codepoint >= 0xD800 && codepoint <= 0xDFFF)) return 0;
    return length;
}

// Bytes that a text may hold as they stand: printable ASCII other than the quote and the backslash.
constexpr bool plain(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\' && c < 0x7F; }

struct PlainTable {
    bool values[256];
    constexpr PlainTable() : values() {
        for (int c = 0; c < 256; ++c) values[c] = plain(static_cast<unsigned char>(c));
    }
};
constexpr PlainTable kPlain;

// Whether the eight bytes of word are all plain. Each test below is exact about whether any byte of the
// word matches, which is all the scans need: the byte loop then finds which one. Forced inline: it is
// called for every text written.
[[gnu::always_inline]] inline bool plainWord(std::uint64_t word) {
    using byteword::kHighs;
    using byteword::kOnes;
    const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
    const std::uint64_t quote = byteword::bytesEqual(word, '"');
    const std::uint64_t backslash = byteword::bytesEqual(word, '\\');
    const std::uint64_t high = ((word + kOnes) | word) & kHighs;  // 0x7F and up
    return (control | quote | backslash | high) == 0;
}

// Whether no byte of text needs escaping, the case of nearly every key and value.
[[gnu::always_inline]] inline bool plainText(std::string_view text) {
    return byteword::everyByte(
        text.data(), text.size(), [](std::uint64_t word) { return plainWord(word); },
        [](unsigned char byte) { return kPlain.values[byte]; });
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (plainText(text)) {
        // One append of the text and its quotes; a short one is put together on the stack first.
        char quoted[64];
        if (text.size() + 2 > sizeof quoted) {
            out.push_back('"');
            out.append(text);
            out.push_back('"');
            return;
        }
        quoted[0] = '"';
        std::memcpy(quoted + 1, text.data(), text.size());
        quoted[text.size() + 1] = '"';
        out.append(quoted, text.size() + 2);
        return;
    }
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        // Copy the longest run that needs no escaping in one append.
        std::size_t run = i;
        while (run + 8 <= text.size() && plainWord(byteword::load(text.data() + run))) run += 8;
        while (run < text.size() && kPlain.values[static_cast<unsigned char>(text[run])]) ++run;
        out.append(text, i, run - i);
        i = run;
        if (i >= text.size()) break;

        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(text, i);
            if (length == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid sequence
                ++i;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
        ++i;
    }
    out.push_back('"');
}

// The nesting stack grows only when a container opens, so writing a scalar allocates nothing.
JsonTextWriter::JsonTextWriter(std::string& out, const JsonWriteOptions& options)
    : out_(out), pretty_(options.pretty) {}

void JsonTextWriter::newline() {
    if (!pretty_) return;
    out_.push_back('\n');
    out_.append(levels_ * 2, ' ');
}

void JsonTextWriter::writeNull() { out_ += "null"; }

void JsonTextWriter::writeBool(bool value) { out_ += value ? "true" : "false"; }

void JsonTextWriter::writeNumber(const Decimal& value) {
    char text[Decimal::kMaxTextLength];
    out_.append(text, value.write(text));
}

void JsonTextWriter::writeInteger(std::int64_t value) {
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    out_.append(text, end);
}

void JsonTextWriter::writeUnsigned(std::uint64_t value) {
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    out_.append(text, end);
}

void JsonTextWriter::writeString(std::string_view text) { appendJsonString(out_, text); }

void JsonTextWriter::writeValue(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::null: writeNull(); break;
        case JsonValue::Kind::boolean: writeBool(*value.ifBool()); break;
        case JsonValue::Kind::number: writeNumber(*value.ifNumber()); break;
        case JsonValue::Kind::string: writeString(*value.ifString()); break;
        case JsonValue::Kind::array: {
            beginArray();
            for (const JsonValue& element : *value.ifArray()) {
                beginElement();
                writeValue(element);
            }
            endArray();
            break;
        }
        case JsonValue::Kind::object: {
            // Objects hold their members in key order already.
            beginObject();
            for (const auto& [key, member] : *value.ifObject()) {
                beginMember(key);
                writeValue(member);
            }
            endObject();
            break;
        }
    }
}

void JsonTextWriter::writeKnownValue(const JsonValue& value, std::string_view compactText, std::size_t depth) {
    if (pretty_) return writeValue(value);
    out_.append(compactText);
    deepest_ = std::max(deepest_, levels_ + depth);
}

std::uint32_t& JsonTextWriter::innermostCount() {
    return levels_ <= kInlineLevels ? counts_[levels_ - 1] : deeperCounts_[levels_ - 1 - kInlineLevels];
}

void JsonTextWriter::open() {
    if (levels_ < kInlineLevels) {
        counts_[levels_] = 0;
    } else {
        deeperCounts_.push_back(0);
    }
    ++levels_;
    deepest_ = std::max(deepest_, levels_);
}

void JsonTextWriter::close() {
    if (levels_ > kInlineLevels) deeperCounts_.pop_back();
    --levels_;
}

void JsonTextWriter::beginObject() {
    out_.push_back('{');
    open();
}

std::size_t JsonTextWriter::beginMember(std::string_view key) {
    if (innermostCount()++ > 0) out_.push_back(',');
    newline();
    const std::size_t begin = out_.size();
    appendJsonString(out_, key);
    if (pretty_) {
        out_ += " : ";
    } else {
        out_.push_back(':');
    }
    return begin;
}

void JsonTextWriter::sortMembers(MemberSpan* spans, std::size_t count) {
    if (count < 2) return;
    bool sorted = true;
    for (std::size_t i = 1; i < count && sorted; ++i) sorted = compareCanonically(spans[i - 1].key, spans[i].key) < 0;
    if (sorted) return;
    std::stable_sort(spans, spans + count,
                     [](const MemberSpan& a, const MemberSpan& b) { return compareCanonically(a.key, b.key) < 0; });
    // Every member sits after the same separator, so the body is rebuilt from the first member on.
    const std::size_t base = std::min_element(spans, spans + count, [](const MemberSpan& a, const MemberSpan& b) {
                                 return a.begin < b.begin;
                             })->begin;
    // The thread keeps its scratch text for the next object, unless a very large one made it grow.
    thread_local std::string scratch;
    struct Trim {
        ~Trim() {
            if (scratch.capacity() > 64 * 1024) std::string().swap(scratch);
        }
    } trim;
    scratch.assign(out_, base, std::string::npos);
    out_.resize(base);
    std::uint32_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 1 < count && compareCanonically(spans[i].key, spans[i + 1].key) == 0) continue;  // the last one stays
        if (written++ > 0) {
            out_.push_back(',');
            newline();
        }
        out_.append(scratch, spans[i].begin - base, spans[i].end - spans[i].begin);
    }
    innermostCount() = written;
}

void JsonTextWriter::endObject() {
    const bool empty = innermostCount() == 0;
    close();
    if (!empty) newline();
    out_.push_back('}');
}

void JsonTextWriter::beginArray() {
    out_.push_back('[');
    open();
}

void JsonTextWriter::beginElement() {
    if (innermostCount()++ > 0) out_.push_back(',');
    newline();
}

void JsonTextWriter::endArray() {
    const bool empty = innermostCount() == 0;
    close();
    if (!empty) newline();
    out_.push_back(']');
}

std::string writeJson(const JsonValue& value, const JsonWriteOptions& options) {
    std::string out;
    JsonTextWriter writer(out, options);
    writer.writeValue(value);
    return out;
}

}  // namespace orbelan::platform
