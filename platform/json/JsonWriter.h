#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Export.h"
#include "platform/json/JsonValue.h"

namespace orbelan::platform {

/// How a document is laid out.
struct ORBELAN_EXPORT JsonWriteOptions {
    /// Two-space indentation, one member per line, " : " between key and value.
    bool pretty = false;
};

/// Writes a value as JSON text; object keys come out in sorted order. Invalid UTF-8 in texts is
/// written as U+FFFD, so the output is always valid JSON.
ORBELAN_EXPORT std::string writeJson(const JsonValue& value, const JsonWriteOptions& options = {});

/// Appends one JSON string literal for text to out, quotes included.
ORBELAN_EXPORT void appendJsonString(std::string& out, std::string_view text);

/// Writes JSON text piece by piece into one string, for encoders that walk their own values: the
/// separators, the layout and the escaping are its business.
class ORBELAN_EXPORT JsonTextWriter {
public:
    /// Where one object member's text lies in the output, for putting members in key order.
    struct MemberSpan {
        std::string_view key;
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    JsonTextWriter(std::string& out, const JsonWriteOptions& options = {});

    void writeNull();
    void writeBool(bool value);
    void writeNumber(const Decimal& value);
    void writeInteger(std::int64_t value);
    void writeUnsigned(std::uint64_t value);
    void writeString(std::string_view text);
    /// A whole tree.
    void writeValue(const JsonValue& value);
    /// A whole tree whose compact text, nesting depth levels deep, this writer's rules made before: the
    /// text is copied as it stands, or the tree written anew when the layout is pretty.
    void writeKnownValue(const JsonValue& value, std::string_view compactText, std::size_t depth);

    void beginObject();
    /// Starts a member: the separator, the key and the colon; its value comes next. Gives where the
    /// member's text begins.
    std::size_t beginMember(std::string_view key);
    /// Puts the members written since beginObject (spans, in the order written, each ending where its
    /// value ended) into key order, keeping the last of equal keys. Nothing moves when they already are.
    void sortMembers(MemberSpan* spans, std::size_t count);
    void endObject();

    void beginArray();
    /// Starts an element: the separator; its value comes next.
    void beginElement();
    void endArray();

    /// The output so far.
    std::size_t size() const { return out_.size(); }
    /// The deepest nesting of arrays and objects written so far (a scalar is 0 levels, [] is 1).
    std::size_t deepest() const { return deepest_; }

private:
    void newline();

    std::string& out_;
    bool pretty_;
    void open();
    void close();

    // Members or elements written, per open container: the first levels live in the writer itself.
    std::uint32_t& innermostCount();
    static constexpr std::size_t kInlineLevels = 32;
    std::uint32_t counts_[kInlineLevels];
    std::vector<std::uint32_t> deeperCounts_;
    std::size_t levels_ = 0;
    std::size_t deepest_ = 0;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
