#include "platform/json/JsonWriter.h"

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

class Writer {
public:
    explicit Writer(const JsonWriteOptions& options) : pretty_(options.pretty) {}

    void write(const JsonValue& value, int depth) {
        switch (value.kind()) {
            case JsonValue::Kind::null: out_ += "null"; break;
            case JsonValue::Kind::boolean: out_ += *value.ifBool() ? "true" : "false"; break;
            case JsonValue::Kind::number: out_ += value.ifNumber()->toString(); break;
            case JsonValue::Kind::string: appendJsonString(out_, *value.ifString()); break;
            case JsonValue::Kind::array: {
                const auto& array = *value.ifArray();
                out_.push_back('[');
                bool first = true;
                for (const auto& element : array) {
                    if (!first) out_.push_back(',');
                    first = false;
                    newline(depth + 1);
                    write(element, depth + 1);
                }
                if (!array.empty()) newline(depth);
                out_.push_back(']');
                break;
            }
            case JsonValue::Kind::object: {
                const auto& object = *value.ifObject();
                out_.push_back('{');
                bool first = true;
                for (const auto& [key, member] : object) {
                    if (!first) out_.push_back(',');
                    first = false;
                    newline(depth + 1);
                    appendJsonString(out_, key);
                    out_ += pretty_ ? " : " : ":";
                    write(member, depth + 1);
                }
                if (!object.empty()) newline(depth);
                out_.push_back('}');
                break;
            }
        }
    }

    std::string take() { return std::move(out_); }

private:
    void newline(int depth) {
        if (!pretty_) return;
        out_.push_back('\n');
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    bool pretty_;
    std::string out_;
};

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        // Copy the longest run that needs no escaping in one append.
        std::size_t run = i;
        while (run < text.size()) {
            const auto c = static_cast<unsigned char>(text[run]);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x7F) break;
            ++run;
        }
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

std::string writeJson(const JsonValue& value, const JsonWriteOptions& options) {
    Writer writer(options);
    writer.write(value, 0);
    return writer.take();
}

}  // namespace orbelan::platform
