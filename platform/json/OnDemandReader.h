#pragma once

// The reader over simdjson's on-demand parser: reads of one value, walks of an object's members and an
// array's elements, and a tree built from a value. Inline, as the reads are made for each value of a
// document. Internal to the JSON reader's sources; not installed.

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/json/ByteWord.h"
#include "platform/json/Decimal.h"
#include "platform/json/JsonReadContext.h"
#include "platform/json/JsonValue.h"

namespace orbelan::platform::jsonread {

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline std::string_view trimmed(std::string_view token) {
    while (!token.empty() && isSpace(token.back())) token.remove_suffix(1);
    while (!token.empty() && isSpace(token.front())) token.remove_prefix(1);
    return token;
}

inline JsonValue::Kind kindOf(od::json_type type) {
    switch (type) {
        case od::json_type::object: return JsonValue::Kind::object;
        case od::json_type::array: return JsonValue::Kind::array;
        case od::json_type::number: return JsonValue::Kind::number;
        case od::json_type::string: return JsonValue::Kind::string;
        case od::json_type::boolean: return JsonValue::Kind::boolean;
        case od::json_type::null: return JsonValue::Kind::null;
    }
    return JsonValue::Kind::null;
}

// The kind a value starting with c has; false when no value starts so. Looked up in a table, as it is asked
// for every value a walk meets: a switch over the cases costs several times as much.
inline bool kindOfByte(std::uint8_t c, JsonValue::Kind& out) {
    constexpr std::uint8_t kNone = 0xFF;
    static constexpr auto kKinds = [] {
        std::array<std::uint8_t, 256> kinds{};
        for (std::uint8_t& kind : kinds) kind = kNone;
        const auto set = [&](char first, JsonValue::Kind kind) {
            kinds[static_cast<std::uint8_t>(first)] = static_cast<std::uint8_t>(kind);
        };
        set('{', JsonValue::Kind::object);
        set('[', JsonValue::Kind::array);
        set('"', JsonValue::Kind::string);
        set('t', JsonValue::Kind::boolean);
        set('f', JsonValue::Kind::boolean);
        set('n', JsonValue::Kind::null);
        set('-', JsonValue::Kind::number);
        for (char digit = '0'; digit <= '9'; ++digit) set(digit, JsonValue::Kind::number);
        return kinds;
    }();
    const std::uint8_t kind = kKinds[c];
    if (kind == kNone) return false;
    out = static_cast<JsonValue::Kind>(kind);
    return true;
}

// An ondemand value is its iterator and nothing more; simdjson keeps the conversions between the two
// to itself, so they are reached through a derived type.
struct ValueAccess : od::value {
    explicit ValueAccess(const od::value_iterator& iterator) : od::value(iterator) {}
    static od::value_iterator& iteratorOf(od::value& value) { return value.*(&ValueAccess::iter); }
};

// Steps past the scalar a read took from its raw token, so that the walk judges what follows it. Left to
// simdjson's pass over a value, which counts brackets and nothing else, a text followed by a colon would be
// taken for a key and whatever came after it let through.
struct ScalarStep : od::value_iterator {
    static void over(od::value& value) {
        (ValueAccess::iteratorOf(value).*(&ScalarStep::advance_non_root_scalar))("scalar");
    }
};

template <class Handle>
bool build(Context& context, Handle& handle, JsonValue* out);

// Checks the value a visit left whole (it read nothing of it) as the walk passes over it; simdjson's own pass
// would check nothing.
inline bool passOverUnread(Context& context, const od::value_iterator& value) {
    if (!value.at_start()) return true;
    ValueAccess unread(value);
    return build(context, static_cast<od::value&>(unread), nullptr);
}

// Whether the Boolean of the given length at the top of the document ends there: simdjson reads one at the top
// level from a copy of its token and lets more letters after it through ("falser").
inline bool rootLiteralEnds(const Context& context, std::size_t length) {
    std::string_view text = context.input;
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    if (text.size() <= length) return true;
    const char next = text[length];
    return isSpace(next) || std::string_view("{}[],:").find(next) != std::string_view::npos;
}

template <class Handle>
bool typeOf(Context& context, Handle& handle, JsonValue::Kind& out) {
    od::json_type type;
    if (auto error = handle.type().get(type)) return context.fail(error);
    out = kindOf(type);
    return true;
}

template <class Handle>
bool numberToken(Context& context, Handle& handle, std::string_view& out) {
    if constexpr (std::is_same_v<Handle, od::document>) {
        // A lone number is the whole document, so the trimmed input is its token.
        context.rootReadAsText = true;
        out = trimmed(context.input);
        return true;
    } else {
        out = trimmed(handle.raw_json_token());
        ScalarStep::over(handle);
        return true;
    }
}

template <class Handle>
bool readDecimal(Context& context, Handle& handle, Decimal& out) {
    std::string_view token;
    if (!numberToken(context, handle, token)) return false;
    auto number = Decimal::parse(token);
    if (!number) {
        context.numberError = number.error();
        return context.fail(simdjson::NUMBER_ERROR);
    }
    out = *number;
    return true;
}

// Whether the n bytes at p hold a backslash. Most texts are short: up to 16 bytes are tested in two
// words, read past the text when it is shorter (the reader's buffer has padding after the document,
// so those bytes exist) and masked off, which saves a call to memchr.
inline bool hasBackslash(const char* p, std::size_t n) {
    if (n > 16) return std::memchr(p, '\\', n) != nullptr;
    const auto found = [&](std::size_t offset) -> std::uint64_t {
        // Bytes past the text are flagged wrongly only above a byte rightly flagged, so the bytes kept are exact.
        std::uint64_t flags = byteword::bytesEqual(byteword::load(p + offset), '\\');
        const std::size_t kept = n > offset ? std::min<std::size_t>(n - offset, 8) : 0;
        if (kept < 8) flags &= (std::uint64_t{1} << (8 * kept)) - 1;
        return flags;
    };
    return (found(0) | found(8)) != 0;
}

template <class Handle>
bool readText(Context& context, Handle& handle, std::string_view& out) {
    if constexpr (!std::is_same_v<Handle, od::document>) {
        // The raw token is the quoted text and the blanks after it. Without a backslash there is
        // nothing to undo, and the bytes were checked as UTF-8 when the document was indexed.
        std::string_view token;
        token = handle.raw_json_token();
        while (!token.empty() && isSpace(token.back())) token.remove_suffix(1);
        if (token.size() >= 2 && token.front() == '"' && token.back() == '"' &&
            !hasBackslash(token.data() + 1, token.size() - 2)) {
            out = token.substr(1, token.size() - 2);
            ScalarStep::over(handle);
            return true;
        }
    }
    if (auto error = handle.get_string().get(out)) return context.fail(error);
    return true;
}

inline bool readKey(Context& context, od::raw_json_string raw, od::json_iterator& iterator, std::string_view& out) {
    // Keys are short: find the closing quote eight bytes at a time (the buffer has padding after the
    // document, and the quote lies within it), and unescape only when a backslash comes first.
    const char* start = raw.raw();
    const char* p = start;
    for (;;) {
        const std::uint64_t word = byteword::load(p);
        // The lowest flagged byte is exact.
        const std::uint64_t flags = byteword::bytesEqual(word, '"') | byteword::bytesEqual(word, '\\');
        if (flags != 0) {
            p += std::countr_zero(flags) / 8;
            break;
        }
        p += sizeof word;
    }
    if (*p == '"') {
        out = std::string_view(start, static_cast<std::size_t>(p - start));
        return true;
    }
    if (auto error = iterator.unescape(raw).get(out)) return context.fail(error);
    return true;
}

template <class Handle>
bool readBoolean(Context& context, Handle& handle, bool& out) {
    if (auto error = handle.get_bool().get(out)) return context.fail(error);
    if constexpr (std::is_same_v<Handle, od::document>) {
        if (!rootLiteralEnds(context, out ? 4 : 5))
            return context.fail(out ? simdjson::T_ATOM_ERROR : simdjson::F_ATOM_ERROR);
    }
    return true;
}

template <class Handle>
bool readNull(Context& context, Handle& handle) {
    if constexpr (std::is_same_v<Handle, od::document>) {
        // simdjson judges a null at the top level by the second byte after it, so it refuses "null " and takes
        // "nullx ": the whole input is the literal, read from the text as a top-level number is.
        if (trimmed(context.input) != "null") return context.fail(simdjson::N_ATOM_ERROR);
        context.rootReadAsText = true;
        return true;
    } else {
        bool isNull = false;
        if (auto error = handle.is_null().get(isNull)) return context.fail(error);
        if (!isNull) return context.fail(simdjson::N_ATOM_ERROR);
        return true;
    }
}

// Members and elements are walked with the value's own iterator: the same steps as simdjson's object
// and array iterators, without building a field (a key and a value copied through a result) per member.

// The steps of a walk over the members of an object, for a loop of a caller's own (a model's decoder): open(),
// then while more(): key(out), a read of value(), and next(), which passes over what that read left; then
// close(). A step that fails gives false, with the reader's error set where the step met one. object is the
// value's iterator, or nullptr for a document, which the reader reads as a value when it is an object.
class OnDemandObject {
public:
    OnDemandObject(Context& context, od::value_iterator* object) : context_(context), object_(object) {}
    ~OnDemandObject() {
        if (entered_) --context_.depth;
    }
    OnDemandObject(const OnDemandObject&) = delete;
    OnDemandObject& operator=(const OnDemandObject&) = delete;

    bool open() {
        if (context_.depth >= context_.maxDepth) return context_.fail(simdjson::DEPTH_ERROR);
        if (object_ == nullptr) return context_.fail(simdjson::INCORRECT_TYPE);
        if (auto error = object_->start_object().get(more_)) return context_.fail(error);
        ++context_.depth;
        entered_ = true;
        return true;
    }
    bool more() const { return more_; }
    bool key(std::string_view& out) {
        od::raw_json_string raw;
        if (auto error = object_->field_key().get(raw)) return context_.fail(error);
        if (auto error = object_->field_value()) return context_.fail(error);
        member_ = object_->child();
        return readKey(context_, raw, object_->json_iter(), out);
    }
    ValueAccess value() { return ValueAccess(member_); }
    // Passes over what the read left of the member: all of it, checked, when the read took nothing.
    bool next() {
        if (context_.error != simdjson::SUCCESS || !passOverUnread(context_, member_)) return false;
        if (auto error = object_->skip_child()) return context_.fail(error);
        if (auto error = object_->has_next_field().get(more_)) return context_.fail(error);
        return true;
    }
    bool close() const { return context_.error == simdjson::SUCCESS; }

protected:
    Context& context_;

private:
    od::value_iterator* object_;
    od::value_iterator member_;
    bool more_ = false;
    bool entered_ = false;
};

template <class Handle>
od::value_iterator* objectIterator(Handle& handle) {
    if constexpr (std::is_same_v<Handle, od::document>) {
        return nullptr;
    } else {
        return &ValueAccess::iteratorOf(handle);
    }
}

template <class Handle, class Visit>
bool eachMember(Context& context, Handle& handle, Visit&& visit) {
    OnDemandObject object(context, objectIterator(handle));
    if (!object.open()) return false;
    while (object.more()) {
        std::string_view key;
        if (!object.key(key)) return false;
        ValueAccess member = object.value();
        if (!visit(key, static_cast<od::value&>(member)) || !object.next()) return false;
    }
    return object.close();
}

template <class Handle, class Visit>
bool eachElement(Context& context, Handle& handle, Visit&& visit) {
    if (context.depth >= context.maxDepth) return context.fail(simdjson::DEPTH_ERROR);
    if constexpr (std::is_same_v<Handle, od::document>) {
        return context.fail(simdjson::INCORRECT_TYPE);
    } else {
        od::value_iterator& array = ValueAccess::iteratorOf(handle);
        bool more = false;
        if (auto error = array.start_array().get(more)) return context.fail(error);
        DepthGuard guard(context);
        while (more) {
            const od::value_iterator child = array.child();
            ValueAccess element(child);
            if (!visit(static_cast<od::value&>(element)) || !passOverUnread(context, child)) return false;
            if (auto error = array.skip_child()) return context.fail(error);
            if (auto error = array.has_next_element().get(more)) return context.fail(error);
        }
        return context.error == simdjson::SUCCESS;
    }
}

// Levels are added at the end of a deque, so a level's stack stays where it is while deeper ones are made.
template <class T>
std::vector<T>& level(std::deque<std::vector<T>>& levels, std::size_t depth) {
    if (levels.size() <= depth) levels.resize(depth + 1);
    return levels[depth];
}

// Builds the value into out, which holds null, or only checks it when out is nullptr. Depth is bounded
// by maxDepth, so this recursion is bounded too.
template <class Handle>
bool build(Context& context, Handle& handle, JsonValue* out) {
    JsonValue::Kind kind;
    if (!typeOf(context, handle, kind)) return false;
    switch (kind) {
        case JsonValue::Kind::object: {
            if (out == nullptr) {
                return eachMember(context, handle,
                                  [&](std::string_view, od::value& member) { return build(context, member, nullptr); });
            }
            std::vector<Member>& stack = level(*context.members, context.depth);
            stack.clear();
            const bool ok = eachMember(context, handle, [&](std::string_view key, od::value& member) {
                stack.push_back(JsonMember{JsonKey(key), JsonValue()});
                return build(context, member, &stack.back().second);
            });
            if (ok) emplaceInNull(out, JsonObject::fromUnsorted(stack.data(), stack.size()));
            stack.clear();
            return ok;
        }
        case JsonValue::Kind::array: {
            if (out == nullptr) {
                return eachElement(context, handle,
                                   [&](od::value& element) { return build(context, element, nullptr); });
            }
            std::vector<JsonValue>& stack = level(*context.values, context.depth);
            stack.clear();
            const bool ok = eachElement(context, handle, [&](od::value& element) {
                stack.emplace_back();
                return build(context, element, &stack.back());
            });
            if (ok)
                emplaceInNull(out, JsonValue::Array(std::make_move_iterator(stack.begin()),
                                                    std::make_move_iterator(stack.end())));
            stack.clear();
            return ok;
        }
        case JsonValue::Kind::number: {
            Decimal number;
            if (!readDecimal(context, handle, number)) return false;
            if (out != nullptr) emplaceInNull(out, number);
            return true;
        }
        case JsonValue::Kind::string: {
            std::string_view text;
            if (!readText(context, handle, text)) return false;
            if (out != nullptr) emplaceInNull(out, text);
            return true;
        }
        case JsonValue::Kind::boolean: {
            bool flag = false;
            if (!readBoolean(context, handle, flag)) return false;
            if (out != nullptr) emplaceInNull(out, flag);
            return true;
        }
        case JsonValue::Kind::null: return readNull(context, handle);
    }
    return context.fail(simdjson::INCORRECT_TYPE);
}

}  // namespace orbelan::platform::jsonread
