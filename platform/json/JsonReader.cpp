#include "platform/json/JsonReader.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <memory>
#include <tuple>
#include <new>
#include <string>

#include "platform/json/ByteWord.h"

namespace orbelan::platform {
namespace {

namespace od = simdjson::ondemand;
using Member = JsonObject::value_type;

// Everything one read shares: limits, the first fault, and scratch stacks on which the children of
// the containers being built wait until their container ends and gets one exact-size allocation.
struct Context {
    std::size_t maxDepth = 0;
    std::size_t depth = 0;
    simdjson::error_code error = simdjson::SUCCESS;
    std::string numberError;
    bool rootReadAsText = false;  // a top-level number was read from the whole input
    std::string_view input;       // the caller's bytes, for a top-level number
    // Children of the containers being built, one stack per nesting level: only one container per
    // level is open at a time, so a child is built in place while its own children use the next level.
    std::deque<std::vector<JsonValue>>* values = nullptr;
    std::deque<std::vector<Member>>* members = nullptr;

    bool fail(simdjson::error_code code) {
        if (error == simdjson::SUCCESS) error = code;
        return false;
    }
};

class DepthGuard {
public:
    explicit DepthGuard(Context& context) : context_(context) { ++context_.depth; }
    ~DepthGuard() { --context_.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    Context& context_;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view token) {
    while (!token.empty() && isSpace(token.back())) token.remove_suffix(1);
    while (!token.empty() && isSpace(token.front())) token.remove_prefix(1);
    return token;
}

JsonValue::Kind kindOf(od::json_type type) {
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

// The kind a value starting with c has; false when no value starts so.
bool kindOfByte(std::uint8_t c, JsonValue::Kind& out) {
    switch (c) {
        case '{': out = JsonValue::Kind::object; return true;
        case '[': out = JsonValue::Kind::array; return true;
        case '"': out = JsonValue::Kind::string; return true;
        case 't': case 'f': out = JsonValue::Kind::boolean; return true;
        case 'n': out = JsonValue::Kind::null; return true;
        case '-': case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': out = JsonValue::Kind::number; return true;
        default: return false;
    }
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
        std::string_view token;
        token = handle.raw_json_token();
        out = trimmed(token);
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
bool hasBackslash(const char* p, std::size_t n) {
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
            return true;
        }
    }
    if (auto error = handle.get_string().get(out)) return context.fail(error);
    return true;
}

bool readKey(Context& context, od::raw_json_string raw, od::json_iterator& iterator, std::string_view& out) {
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

// An ondemand value is its iterator and nothing more; simdjson keeps the conversions between the two
// to itself, so they are reached through a derived type.
struct ValueAccess : od::value {
    explicit ValueAccess(const od::value_iterator& iterator) : od::value(iterator) {}
    static od::value_iterator& iteratorOf(od::value& value) { return value.*(&ValueAccess::iter); }
};

template <class Handle>
bool readBoolean(Context& context, Handle& handle, bool& out) {
    if (auto error = handle.get_bool().get(out)) return context.fail(error);
    return true;
}

template <class Handle>
bool readNull(Context& context, Handle& handle) {
    bool isNull = false;
    if (auto error = handle.is_null().get(isNull)) return context.fail(error);
    if (!isNull) return context.fail(simdjson::N_ATOM_ERROR);
    return true;
}

// Members and elements are walked with the value's own iterator: the same steps as simdjson's object
// and array iterators, without building a field (a key and a value copied through a result) per member.
template <class Handle, class Visit>
bool eachMember(Context& context, Handle& handle, Visit&& visit) {
    if (context.depth >= context.maxDepth) return context.fail(simdjson::DEPTH_ERROR);
    if constexpr (std::is_same_v<Handle, od::document>) {
        return context.fail(simdjson::INCORRECT_TYPE);  // a document that is an object is read as a value
    } else {
        od::value_iterator& object = ValueAccess::iteratorOf(handle);
        bool more = false;
        if (auto error = object.start_object().get(more)) return context.fail(error);
        DepthGuard guard(context);
        while (more) {
            od::raw_json_string raw;
            if (auto error = object.field_key().get(raw)) return context.fail(error);
            if (auto error = object.field_value()) return context.fail(error);
            std::string_view key;
            if (!readKey(context, raw, object.json_iter(), key)) return false;
            ValueAccess member(object.child());
            if (!visit(key, static_cast<od::value&>(member))) return false;
            // Passes over what the visit left of the member (a text read from its raw token).
            if (auto error = object.skip_child()) return context.fail(error);
            if (auto error = object.has_next_field().get(more)) return context.fail(error);
        }
        return context.error == simdjson::SUCCESS;
    }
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
            ValueAccess element(array.child());
            if (!visit(static_cast<od::value&>(element))) return false;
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

// Makes the null value at out hold what args make, built in place: a null needs no clean-up, so no
// temporary is moved in.
template <class... Args>
void emplaceInNull(JsonValue* out, Args&&... args) {
    std::destroy_at(out);
    std::construct_at(out, std::forward<Args>(args)...);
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
                stack.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
                return build(context, member, &stack.back().second);
            });
            if (ok) emplaceInNull(out, JsonObject::fromUnsorted(stack.data(), stack.size()));
            stack.clear();
            return ok;
        }
        case JsonValue::Kind::array: {
            if (out == nullptr) {
                return eachElement(context, handle, [&](od::value& element) { return build(context, element, nullptr); });
            }
            std::vector<JsonValue>& stack = level(*context.values, context.depth);
            stack.clear();
            const bool ok = eachElement(context, handle, [&](od::value& element) {
                stack.emplace_back();
                return build(context, element, &stack.back());
            });
            if (ok) emplaceInNull(out, JsonValue::Array(std::make_move_iterator(stack.begin()), std::make_move_iterator(stack.end())));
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

std::string describe(simdjson::error_code error, const Context& context) {
    switch (error) {
        case simdjson::DEPTH_ERROR: return "document nested too deeply";
        case simdjson::UTF8_ERROR: return "invalid UTF-8";
        case simdjson::NUMBER_ERROR: return context.numberError.empty() ? "invalid number" : context.numberError;
        case simdjson::TRAILING_CONTENT: return "unexpected content after the document";
        case simdjson::UNCLOSED_STRING: return "unterminated text";
        case simdjson::INCOMPLETE_ARRAY_OR_OBJECT: return "truncated document";
        case simdjson::EMPTY: return "empty document";
        default: return std::string("malformed JSON: ") + simdjson::error_message(error);
    }
}

// A parser, its padded copy of the input and the scratch stacks. Small documents (nearly all the kit
// reads) reuse one set per thread, which saves their allocations; large ones, and a read that starts
// while another one on the same thread is under way, get their own and give the memory back.
constexpr std::size_t kFirstCapacity = 64 * 1024;
constexpr std::size_t kReusedScratch = 16 * 1024;
constexpr std::size_t kReusedLevels = 32;

struct Workspace {
    static constexpr std::size_t kReusedCapacity = 1024 * 1024;

    od::parser parser;
    std::string buffer;
    std::deque<std::vector<JsonValue>> values;
    std::deque<std::vector<Member>> members;
    bool inUse = false;

    // Keeps what an ordinary document needs; gives back what a very wide or deep one took.
    void trim() {
        if (values.size() > kReusedLevels) values.resize(kReusedLevels);
        if (members.size() > kReusedLevels) members.resize(kReusedLevels);
        for (auto& stack : values) {
            if (stack.capacity() > kReusedScratch) stack = {};
        }
        for (auto& stack : members) {
            if (stack.capacity() > kReusedScratch) stack = {};
        }
    }
};

// The thread's own workspace of its kind when it is free and the document is within its reused size;
// otherwise a fresh one that goes away with the lease.
template <class W>
class Lease {
public:
    explicit Lease(std::size_t size) {
        thread_local W shared;
        if (size <= W::kReusedCapacity && !shared.inUse) {
            workspace_ = &shared;
            shared.inUse = true;
        } else {
            own_ = std::make_unique<W>();
            workspace_ = own_.get();
        }
    }
    ~Lease() {
        if (own_) return;
        workspace_->inUse = false;
        workspace_->trim();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    W& operator*() { return *workspace_; }
    bool shared() const { return !own_; }

private:
    W* workspace_ = nullptr;
    std::unique_ptr<W> own_;
};

// Copies bytes into the workspace's buffer with the padding simdjson reads past the end.
template <class W>
void copyPadded(W& workspace, std::string_view bytes) {
    workspace.buffer.reserve(bytes.size() + simdjson::SIMDJSON_PADDING);
    workspace.buffer.assign(bytes);
    workspace.buffer.append(simdjson::SIMDJSON_PADDING, '\0');
}

// Makes the workspace's parser large and deep enough for size bytes; false when it cannot take them.
template <class W>
bool sizeParser(Lease<W>& lease, std::size_t size, std::size_t depth) {
    auto& parser = (*lease).parser;
    if (parser.capacity() >= size && parser.max_depth() >= depth) return true;
    // The thread's parser grows in doublings as its documents do: its buffers take several times a
    // document's size, so a thread that reads only small documents keeps only small buffers.
    const std::size_t capacity =
        lease.shared() ? std::min(W::kReusedCapacity, std::max({kFirstCapacity, 2 * parser.capacity(), size})) : size;
    return parser.allocate(std::max(capacity, size), std::max(depth, parser.max_depth())) == simdjson::SUCCESS;
}

// A padded copy of bytes and a parser that can take them; false when the parser cannot.
template <class W>
bool prepare(Lease<W>& lease, std::string_view bytes, std::size_t depth) {
    copyPadded(*lease, bytes);
    return sizeParser(lease, bytes.size(), depth);
}

// A whole document read into a tree, and a model decoded from a document of up to a moderate size, go
// first through simdjson's DOM parse, which the library runs with the best kernel the processor has
// (the on-demand reader, compiled into the kit, gets only the portable one). Keys and texts on its tape
// are unescaped, containers know where they end, and a tree's containers get their one allocation
// before their children are built in place. Numbers keep their exact decimal: integers come exact from
// the tape, and every other number is read again from its own text, found through stage 1's index of
// structural characters (one per value, bracket, colon and comma, in document order). Any document this
// path does not take as it is (an error, a fragment, too deep, a number out of the decimal range) goes
// through the on-demand reader, which gives the error.

// Where each member of an object with these keys goes: its place among the sorted members, or
// kPassedOver when its key comes again later.
struct TapeShape {
    std::vector<std::string_view> keys;
    std::vector<std::uint32_t> slots;
    std::size_t members = 0;
};

constexpr std::uint32_t kPassedOver = 0xFFFFFFFF;

// The objects of one nesting level: the keys of the one being built, and the last few shapes met there.
// Records in a list mostly share a handful of shapes, so most objects find theirs here and skip the sort.
struct TapeLevel {
    static constexpr std::size_t kShapes = 4;

    std::vector<std::string_view> keys;
    std::vector<std::uint32_t> order;
    std::array<TapeShape, kShapes> shapes;
    std::size_t known = 0;  // shapes in use
    std::size_t next = 0;   // the one to replace next

    const TapeShape& shapeOf(const std::vector<std::string_view>& objectKeys) {
        for (std::size_t i = 0; i < known; ++i) {
            if (shapes[i].keys == objectKeys) return shapes[i];
        }
        TapeShape& shape = shapes[next];
        next = (next + 1) % kShapes;
        known = std::max(known, next == 0 ? kShapes : next);
        shape.keys = objectKeys;
        const std::size_t count = objectKeys.size();
        if (JsonObject::keyOrder(objectKeys.data(), count, order)) {
            shape.slots.assign(count, kPassedOver);
            for (std::uint32_t place = 0; place < order.size(); ++place) shape.slots[order[place]] = place;
            shape.members = order.size();
        } else {
            shape.slots.resize(count);
            for (std::uint32_t place = 0; place < count; ++place) shape.slots[place] = place;
            shape.members = count;
        }
        return shape;
    }

    // Shapes hold keys of one document only.
    void forgetShapes() { known = next = 0; }
};

// A DOM parse's tape and the document it came from, with the place a walk in document order has
// reached in both: the next value's tape index, and its first structural character.
struct Tape {
    using Type = simdjson::internal::tape_type;

    Tape(const simdjson::dom::parser& parser, std::string_view input, std::size_t maxDepth)
        : words(parser.doc.tape.get()),
          strings(parser.doc.string_buf.get()),
          structurals(parser.implementation->structural_indexes.get()),
          structuralCount(parser.implementation->n_structural_indexes),
          input(input),
          maxDepth(maxDepth) {}

    char typeAt(std::size_t at) const { return static_cast<char>(words[at] >> 56); }
    std::uint64_t payloadAt(std::size_t at) const { return words[at] & simdjson::internal::JSON_VALUE_MASK; }

    std::string_view textAt(std::size_t at) const {
        const std::uint8_t* start = strings + payloadAt(at);
        std::uint32_t length = 0;
        std::memcpy(&length, start, sizeof length);
        return std::string_view(reinterpret_cast<const char*>(start + sizeof length), length);
    }

    // The own text of the number at the current structural character; false when there is none.
    bool numberText(std::string_view& out) const {
        if (structural >= structuralCount) return false;
        const std::size_t start = structurals[structural];
        if (start >= input.size()) return false;
        std::size_t end = start;
        while (end < input.size() && isNumberCharacter(input[end])) ++end;
        out = input.substr(start, end - start);
        return true;
    }

    // The number at the current structural character, exactly; false when it has no exact decimal.
    bool exactNumber(Decimal& out) const {
        std::string_view text;
        if (!numberText(text)) return false;
        auto number = Decimal::parse(text);
        if (!number) return false;
        out = *number;
        return true;
    }

    static bool isNumberCharacter(char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    // The tape index after the value at at.
    std::size_t after(std::size_t at) const {
        switch (static_cast<Type>(typeAt(at))) {
            case Type::START_ARRAY:
            case Type::START_OBJECT: return static_cast<std::uint32_t>(words[at]);
            case Type::INT64:
            case Type::UINT64:
            case Type::DOUBLE: return at + 2;
            default: return at + 1;
        }
    }

    const std::uint64_t* words;
    const std::uint8_t* strings;
    const std::uint32_t* structurals;
    std::uint32_t structuralCount;
    std::string_view input;
    std::size_t maxDepth;
    std::size_t depth = 0;
    std::size_t index = 1;  // words[0] is the root marker
    std::uint32_t structural = 0;
};

class TapeBuilder {
public:
    TapeBuilder(Tape& tape, std::deque<TapeLevel>& levels) : tape_(tape), levels_(levels) {}

    // Builds the value at the tape's place into out (null), or only passes over it, checking it, when out
    // is nullptr; false when the document needs the other reader.
    bool build(JsonValue* out) { return build(tape_.index, out); }

private:
    using Type = Tape::Type;

    TapeLevel& level() {
        if (levels_.size() <= tape_.depth) levels_.resize(tape_.depth + 1);
        return levels_[tape_.depth];
    }

    // Builds the value at tape[index] into out (null), or only passes over it when out is nullptr, and
    // moves index past it. Nesting is bounded by maxDepth, so this recursion is bounded too.
    bool build(std::size_t& index, JsonValue* out) {
        switch (static_cast<Type>(tape_.typeAt(index))) {
            case Type::START_OBJECT: {
                if (tape_.depth >= tape_.maxDepth) return false;
                if (!buildObject(index, out)) return false;
                break;
            }
            case Type::START_ARRAY: {
                if (tape_.depth >= tape_.maxDepth) return false;
                ++tape_.depth;
                JsonValue::Array elements;
                if (out != nullptr) elements.reserve((tape_.payloadAt(index) >> 32) & 0xFFFFFF);
                ++index;
                ++tape_.structural;  // [
                while (tape_.typeAt(index) != ']') {
                    JsonValue* element = nullptr;
                    if (out != nullptr) element = &elements.emplace_back();
                    if (!build(index, element)) return false;
                    if (tape_.typeAt(index) != ']') ++tape_.structural;  // ,
                }
                ++index;
                --tape_.depth;
                if (out != nullptr) emplaceInNull(out, std::move(elements));
                break;
            }
            case Type::STRING:
                if (out != nullptr) emplaceInNull(out, tape_.textAt(index));
                ++index;
                break;
            case Type::INT64: {
                std::int64_t value = 0;
                std::memcpy(&value, &tape_.words[index + 1], sizeof value);
                if (out != nullptr) emplaceInNull(out, Decimal::fromInt64(value));
                index += 2;
                break;
            }
            case Type::UINT64:
                if (out != nullptr) emplaceInNull(out, Decimal::fromUInt64(tape_.words[index + 1]));
                index += 2;
                break;
            case Type::DOUBLE: {
                // Checked even when passed over: a number beyond the decimal range fails the document.
                Decimal number;
                if (!tape_.exactNumber(number)) return false;
                if (out != nullptr) emplaceInNull(out, number);
                index += 2;
                break;
            }
            case Type::TRUE_VALUE:
                if (out != nullptr) emplaceInNull(out, true);
                ++index;
                break;
            case Type::FALSE_VALUE:
                if (out != nullptr) emplaceInNull(out, false);
                ++index;
                break;
            case Type::NULL_VALUE: ++index; break;
            default: return false;
        }
        ++tape_.structural;  // the value, or the bracket that closes it
        return true;
    }

    // The keys are sorted before the values are built, straight into their places in the object's one
    // allocation; a member whose key comes again later is only passed over.
    bool buildObject(std::size_t& index, JsonValue* out) {
        TapeLevel& scratch = level();
        ++tape_.depth;
        std::vector<Member> members;
        const TapeShape* shape = nullptr;
        if (out != nullptr) {
            scratch.keys.clear();
            for (std::size_t member = index + 1; tape_.typeAt(member) != '}'; member = tape_.after(member + 1)) {
                if (tape_.typeAt(member) != '"') return false;
                scratch.keys.push_back(tape_.textAt(member));
            }
            shape = &scratch.shapeOf(scratch.keys);
            members.resize(shape->members);
        }
        ++index;
        ++tape_.structural;  // {
        for (std::size_t i = 0; tape_.typeAt(index) != '}'; ++i) {
            if (tape_.typeAt(index) != '"') return false;
            ++index;
            tape_.structural += 2;  // the key and its colon
            JsonValue* value = nullptr;
            if (shape != nullptr && shape->slots[i] != kPassedOver) {
                Member& member = members[shape->slots[i]];
                member.first.assign(shape->keys[i]);
                value = &member.second;
            }
            if (!build(index, value)) return false;
            if (tape_.typeAt(index) != '}') ++tape_.structural;  // ,
        }
        ++index;
        --tape_.depth;
        if (out != nullptr) emplaceInNull(out, JsonObject::fromSorted(std::move(members)));
        return true;
    }

    Tape& tape_;
    std::deque<TapeLevel>& levels_;
};

// The DOM parser and its padded copy of the input, reused per thread as the on-demand workspace is, for
// documents up to a larger size: a fresh parser costs a page fault for each page its tape first touches,
// which costs more than the parse itself, and only the pages a document touched stay resident.
struct TreeWorkspace {
    static constexpr std::size_t kReusedCapacity = 2 * 1024 * 1024;

    simdjson::dom::parser parser;
    std::string buffer;
    std::deque<TapeLevel> levels;
    bool inUse = false;

    // Keeps what an ordinary document needs; gives back what a very wide or deep one took.
    void trim() {
        if (levels.size() > kReusedLevels) levels.resize(kReusedLevels);
        for (TapeLevel& level : levels) {
            if (level.keys.capacity() > kReusedScratch) level = {};
            for (TapeShape& shape : level.shapes) {
                if (shape.keys.capacity() > kReusedScratch) shape = {};
            }
        }
    }

    // Parses the bytes, read where they lie when `readable` leaves simdjson's padding after them and from
    // the workspace's padded copy otherwise; false when the document needs the other reader.
    bool parse(Lease<TreeWorkspace>& lease, std::string_view bytes, std::size_t readable, std::size_t maxDepth) {
        for (TapeLevel& level : levels) level.forgetShapes();
        const char* text = bytes.data();
        if (readable < bytes.size() || readable - bytes.size() < kJsonReadPadding) {
            copyPadded(*this, bytes);
            text = buffer.data();
        }
        if (!sizeParser(lease, bytes.size(), maxDepth + 2)) return false;
        simdjson::dom::element root;
        if (parser.parse(text, bytes.size(), false).get(root) != simdjson::SUCCESS) return false;
        const char type = static_cast<char>(parser.doc.tape[1] >> 56);
        return type == '{' || type == '[';
    }
};

// The tree of a plain document through the DOM tape, or nothing when the on-demand reader must decide.
std::optional<JsonValue> readTreeFromTape(std::string_view bytes, const JsonReadOptions& options) {
    Lease<TreeWorkspace> lease(bytes.size());
    TreeWorkspace& workspace = *lease;
    if (!workspace.parse(lease, bytes, bytes.size(), options.maxDepth)) return std::nullopt;
    JsonValue result;
    Tape tape(workspace.parser, bytes, options.maxDepth);
    if (!TapeBuilder(tape, workspace.levels).build(&result)) return std::nullopt;
    return result;
}

// What a read from the tape shares. Any read it cannot give exactly as the on-demand reader would gives
// false and marks the whole read to be done again on that reader.
struct TapeContext {
    Tape& tape;
    std::deque<TapeLevel>& levels;
    bool redo = false;

    bool fail() {
        redo = true;
        return false;
    }
    // Whether the value at start is the next one to read: reads come in document order, once each.
    bool at(std::size_t start) const { return !redo && tape.index == start; }
    // Steps past a value that took one tape word (two for a number) and one structural character.
    bool step(std::size_t words) {
        tape.index += words;
        ++tape.structural;
        return true;
    }
};

bool kindOfTapeType(char type, JsonValue::Kind& out) {
    switch (type) {
        case '{': out = JsonValue::Kind::object; return true;
        case '[': out = JsonValue::Kind::array; return true;
        case '"': out = JsonValue::Kind::string; return true;
        case 'l': case 'u': case 'd': out = JsonValue::Kind::number; return true;
        case 't': case 'f': out = JsonValue::Kind::boolean; return true;
        case 'n': out = JsonValue::Kind::null; return true;
        default: return false;
    }
}

}  // namespace

struct JsonInputAccess {
    using Source = JsonInput::Source;

    static Context& context(JsonInput& input) { return *static_cast<Context*>(input.context_); }
    static TapeContext& tapeContext(JsonInput& input) { return *static_cast<TapeContext*>(input.context_); }
    static bool onTape(const JsonInput& input) { return input.source_ == Source::tape; }
    static std::size_t tapeIndex(const JsonInput& input) {
        std::size_t at = 0;
        std::memcpy(&at, input.handle_, sizeof at);
        return at;
    }

    static void bind(JsonInput& input, Context& context, od::value& value) {
        static_assert(sizeof(od::value) <= sizeof(input.handle_) && alignof(od::value) <= 8);
        input.context_ = &context;
        input.source_ = Source::value;
        new (input.handle_) od::value(value);
        input.known_ = kindOfByte(static_cast<std::uint8_t>(*value.raw_json_token().data()), input.kind_);
    }

    static void bind(JsonInput& input, Context& context, od::document& document) {
        input.context_ = &context;
        input.source_ = Source::document;
        od::document* pointer = &document;
        std::memcpy(input.handle_, &pointer, sizeof pointer);
        od::json_type type;
        input.known_ = document.type().get(type) == simdjson::SUCCESS;
        if (input.known_) input.kind_ = kindOf(type);
    }

    // The value at tape index at.
    static void bind(JsonInput& input, TapeContext& context, std::size_t at) {
        input.context_ = &context;
        input.source_ = Source::tape;
        std::memcpy(input.handle_, &at, sizeof at);
        input.known_ = kindOfTapeType(context.tape.typeAt(at), input.kind_);
    }

    // Calls f with the value or the document the input stands for.
    template <class F>
    static bool with(JsonInput& input, F&& f) {
        if (input.source_ == Source::document) {
            od::document* document = nullptr;
            std::memcpy(&document, input.handle_, sizeof document);
            return f(*document);
        }
        return f(*std::launder(reinterpret_cast<od::value*>(input.handle_)));
    }

    static JsonInput make() { return JsonInput(); }
};

namespace {

// Reads of a value on the tape, each the same as the on-demand reader's read of it or false (and the
// whole read is done again on that reader).

// A number's text as a whole signed 64-bit integer, or exactly when it is not one; false when it has no
// exact decimal, with the reason in error.
bool integerOfText(std::string_view token, std::int64_t& out, bool& whole, Decimal& exact, std::string& error) {
    // Plain integers of up to 18 digits (nearly every one a document holds) need no decimal arithmetic.
    const bool negative = !token.empty() && token.front() == '-';
    const std::string_view digits = negative ? token.substr(1) : token;
    if (!digits.empty() && digits.size() <= 18 && (digits.size() == 1 || digits.front() != '0') &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::int64_t value = 0;
        for (char c : digits) value = value * 10 + (c - '0');
        out = negative ? -value : value;
        whole = true;
        return true;
    }
    auto number = Decimal::parse(token);
    if (!number) {
        error = number.error();
        return false;
    }
    const auto value = number->toInt64();
    whole = value.has_value();
    if (whole) {
        out = *value;
    } else {
        exact = *number;
    }
    return true;
}

bool tapeBool(TapeContext& context, std::size_t at, bool& out) {
    const char type = context.tape.typeAt(at);
    if (!context.at(at) || (type != 't' && type != 'f')) return context.fail();
    out = type == 't';
    return context.step(1);
}

bool tapeNumber(TapeContext& context, std::size_t at, Decimal& out) {
    if (!context.at(at)) return context.fail();
    const Tape& tape = context.tape;
    switch (tape.typeAt(at)) {
        case 'l': {
            std::int64_t value = 0;
            std::memcpy(&value, &tape.words[at + 1], sizeof value);
            out = Decimal::fromInt64(value);
            break;
        }
        case 'u': out = Decimal::fromUInt64(tape.words[at + 1]); break;
        case 'd':
            if (!tape.exactNumber(out)) return context.fail();
            break;
        default: return context.fail();
    }
    return context.step(2);
}

bool tapeInteger(TapeContext& context, std::size_t at, std::int64_t& out, bool& whole, Decimal& exact) {
    if (!context.at(at)) return context.fail();
    const Tape& tape = context.tape;
    switch (tape.typeAt(at)) {
        case 'l':
            std::memcpy(&out, &tape.words[at + 1], sizeof out);
            whole = true;
            break;
        case 'u': {
            const std::uint64_t value = tape.words[at + 1];
            whole = value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            if (whole) {
                out = static_cast<std::int64_t>(value);
            } else {
                exact = Decimal::fromUInt64(value);
            }
            break;
        }
        case 'd': {
            std::string_view text;
            std::string error;
            if (!tape.numberText(text) || !integerOfText(text, out, whole, exact, error)) return context.fail();
            break;
        }
        default: return context.fail();
    }
    return context.step(2);
}

bool tapeString(TapeContext& context, std::size_t at, std::string_view& out) {
    if (!context.at(at) || context.tape.typeAt(at) != '"') return context.fail();
    out = context.tape.textAt(at);
    return context.step(1);
}

// Passes over what a visit left of the value that starts at start.
bool passOver(TapeContext& context, std::size_t start) {
    if (context.redo) return false;
    if (context.tape.index != start) return true;
    return TapeBuilder(context.tape, context.levels).build(nullptr) || context.fail();
}

bool tapeObject(TapeContext& context, std::size_t at, FunctionRef<bool(std::string_view, JsonInput&)> visit) {
    Tape& tape = context.tape;
    if (!context.at(at) || tape.typeAt(at) != '{' || tape.depth >= tape.maxDepth) return context.fail();
    ++tape.depth;
    ++tape.index;
    ++tape.structural;  // {
    while (tape.typeAt(tape.index) != '}') {
        if (tape.typeAt(tape.index) != '"') return context.fail();
        const std::string_view key = tape.textAt(tape.index);
        ++tape.index;
        tape.structural += 2;  // the key and its colon
        const std::size_t start = tape.index;
        JsonInput member = JsonInputAccess::make();
        JsonInputAccess::bind(member, context, start);
        if (!visit(key, member) || !passOver(context, start)) return context.fail();
        if (tape.typeAt(tape.index) != '}') ++tape.structural;  // ,
    }
    --tape.depth;
    return context.step(1);  // }
}

bool tapeArray(TapeContext& context, std::size_t at, FunctionRef<bool(JsonInput&)> visit) {
    Tape& tape = context.tape;
    if (!context.at(at) || tape.typeAt(at) != '[' || tape.depth >= tape.maxDepth) return context.fail();
    ++tape.depth;
    ++tape.index;
    ++tape.structural;  // [
    while (tape.typeAt(tape.index) != ']') {
        const std::size_t start = tape.index;
        JsonInput element = JsonInputAccess::make();
        JsonInputAccess::bind(element, context, start);
        if (!visit(element) || !passOver(context, start)) return context.fail();
        if (tape.typeAt(tape.index) != ']') ++tape.structural;  // ,
    }
    --tape.depth;
    return context.step(1);  // ]
}

bool tapeTree(TapeContext& context, std::size_t at, JsonValue* out) {
    if (!context.at(at)) return context.fail();
    return TapeBuilder(context.tape, context.levels).build(out) || context.fail();
}

}  // namespace

bool JsonInput::unknownKind(Kind& out) {
    if (JsonInputAccess::onTape(*this)) return JsonInputAccess::tapeContext(*this).fail();
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) { return typeOf(context, handle, out); });
}

bool JsonInput::readBool(bool& out) {
    if (JsonInputAccess::onTape(*this)) {
        return tapeBool(JsonInputAccess::tapeContext(*this), JsonInputAccess::tapeIndex(*this), out);
    }
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) { return readBoolean(context, handle, out); });
}

bool JsonInput::readNumber(Decimal& out) {
    if (JsonInputAccess::onTape(*this)) {
        return tapeNumber(JsonInputAccess::tapeContext(*this), JsonInputAccess::tapeIndex(*this), out);
    }
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) { return readDecimal(context, handle, out); });
}

bool JsonInput::readInteger(std::int64_t& out, bool& whole, Decimal& exact) {
    if (JsonInputAccess::onTape(*this)) {
        return tapeInteger(JsonInputAccess::tapeContext(*this), JsonInputAccess::tapeIndex(*this), out, whole, exact);
    }
    Context& context = JsonInputAccess::context(*this);
    std::string_view token;
    if (!JsonInputAccess::with(*this, [&](auto& handle) { return numberToken(context, handle, token); })) return false;
    if (!integerOfText(token, out, whole, exact, context.numberError)) return context.fail(simdjson::NUMBER_ERROR);
    return true;
}

bool JsonInput::readString(std::string_view& out) {
    if (JsonInputAccess::onTape(*this)) {
        return tapeString(JsonInputAccess::tapeContext(*this), JsonInputAccess::tapeIndex(*this), out);
    }
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) { return readText(context, handle, out); });
}

bool JsonInput::readObject(FunctionRef<bool(std::string_view key, JsonInput& member)> visit) {
    if (JsonInputAccess::onTape(*this)) {
        return tapeObject(JsonInputAccess::tapeContext(*this), JsonInputAccess::tapeIndex(*this), visit);
    }
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) {
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(handle)>, od::document>) {
            return context.fail(simdjson::INCORRECT_TYPE);  // the top level of a fragment is no object
        } else {
            return eachMember(context, handle, [&](std::string_view key, od::value& value) {
                JsonInput member = JsonInputAccess::make();
                JsonInputAccess::bind(member, context, value);
                return visit(key, member) && context.error == simdjson::SUCCESS;
            });
        }
    });
}

bool JsonInput::readArray(FunctionRef<bool(JsonInput& element)> visit) {
    if (JsonInputAccess::onTape(*this)) {
        return tapeArray(JsonInputAccess::tapeContext(*this), JsonInputAccess::tapeIndex(*this), visit);
    }
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) {
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(handle)>, od::document>) {
            return context.fail(simdjson::INCORRECT_TYPE);
        } else {
            return eachElement(context, handle, [&](od::value& value) {
                JsonInput element = JsonInputAccess::make();
                JsonInputAccess::bind(element, context, value);
                return visit(element) && context.error == simdjson::SUCCESS;
            });
        }
    });
}

std::size_t JsonInput::knownSize() {
    if (!JsonInputAccess::onTape(*this)) return 0;
    const Tape& tape = JsonInputAccess::tapeContext(*this).tape;
    const std::size_t at = JsonInputAccess::tapeIndex(*this);
    return tape.typeAt(at) == '[' ? (tape.payloadAt(at) >> 32) & 0xFFFFFF : 0;  // saturated at 2^24 - 1
}

bool JsonInput::readTree(JsonValue& out) {
    out = JsonValue();
    if (JsonInputAccess::onTape(*this)) {
        return tapeTree(JsonInputAccess::tapeContext(*this), JsonInputAccess::tapeIndex(*this), &out);
    }
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) { return build(context, handle, &out); });
}

bool JsonInput::skip() {
    if (JsonInputAccess::onTape(*this)) {
        return tapeTree(JsonInputAccess::tapeContext(*this), JsonInputAccess::tapeIndex(*this), nullptr);
    }
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) { return build(context, handle, nullptr); });
}

std::optional<JsonReadError> readJsonDocument(std::string_view bytes, const JsonReadOptions& options,
                                              FunctionRef<void(JsonInput& root)> visit) {
    return readJsonDocument(bytes, bytes.size(), options, visit);
}

std::optional<JsonReadError> readJsonDocument(std::string_view bytes, std::size_t readable, const JsonReadOptions& options,
                                              FunctionRef<void(JsonInput& root)> visit) {
    static_assert(kJsonReadPadding >= simdjson::SIMDJSON_PADDING);
    const auto failure = [](std::string message) { return std::optional<JsonReadError>(JsonReadError{std::move(message)}); };
    if (bytes.size() > options.maxBytes) return failure("document too large");
    Lease<Workspace> lease(bytes.size());
    Workspace& workspace = *lease;
    // simdjson needs padding after the input: a caller's buffer that has it is read in place, any other
    // is copied once.
    const char* text = bytes.data();
    std::size_t padded = readable;
    if (readable < bytes.size() || readable - bytes.size() < kJsonReadPadding) {
        copyPadded(workspace, bytes);
        text = workspace.buffer.data();
        padded = workspace.buffer.size();
    }
    if (!sizeParser(lease, bytes.size(), options.maxDepth + 2)) return failure("document too large");
    od::parser& parser = workspace.parser;

    Context context;
    context.maxDepth = options.maxDepth;
    context.input = bytes;
    context.values = &workspace.values;
    context.members = &workspace.members;

    od::document document;
    if (auto error = parser.iterate(text, bytes.size(), padded).get(document)) {
        return failure(describe(error, context));
    }
    od::json_type type;
    if (auto error = document.type().get(type)) return failure(describe(error, context));
    if (type == od::json_type::object || type == od::json_type::array) {
        od::value root;
        if (auto error = document.get_value().get(root)) return failure(describe(error, context));
        JsonInput input = JsonInputAccess::make();
        JsonInputAccess::bind(input, context, root);
        visit(input);
    } else {
        if (!options.allowFragments) return failure("top level must be an object or an array");
        JsonInput input = JsonInputAccess::make();
        JsonInputAccess::bind(input, context, document);
        visit(input);
    }
    if (context.error != simdjson::SUCCESS) return failure(describe(context.error, context));
    if (context.rootReadAsText) return std::nullopt;
    // Only the end of the input may follow the document.
    const char* rest = nullptr;
    if (document.current_location().get(rest) == simdjson::SUCCESS) {
        return failure("unexpected content after the document");
    }
    return std::nullopt;
}

namespace {

enum class TapeRead { done, declined, redo };

// Reads the document from the DOM tape: done, declined before visit ran (the document is not one the
// tape takes as it is), or to be done again on the on-demand reader.
TapeRead readFromTape(std::string_view bytes, std::size_t readable, const JsonReadOptions& options,
                      FunctionRef<void(JsonInput& root)> visit) {
    Lease<TreeWorkspace> lease(bytes.size());
    TreeWorkspace& workspace = *lease;
    if (!workspace.parse(lease, bytes, readable, options.maxDepth)) return TapeRead::declined;
    Tape tape(workspace.parser, bytes, options.maxDepth);
    TapeContext context{tape, workspace.levels};
    JsonInput root = JsonInputAccess::make();
    JsonInputAccess::bind(root, context, tape.index);
    visit(root);
    // The whole document must have been read, as the on-demand reader checks it to its end.
    if (context.redo || tape.index != tape.after(1)) return TapeRead::redo;
    return TapeRead::done;
}

}  // namespace

std::optional<JsonReadError> readJsonDocument(std::string_view bytes, std::size_t readable, const JsonReadOptions& options,
                                              FunctionRef<void(JsonInput& root)> visit, FunctionRef<void()> restart) {
    if (bytes.size() <= options.maxBytes && bytes.size() <= options.tapeLimit) {
        switch (readFromTape(bytes, readable, options, visit)) {
            case TapeRead::done: return std::nullopt;
            case TapeRead::redo: restart(); break;
            case TapeRead::declined: break;
        }
    }
    return readJsonDocument(bytes, readable, options, visit);
}

Expected<JsonValue, JsonReadError> readJson(std::string_view bytes, const JsonReadOptions& options) {
    if (bytes.size() <= options.maxBytes) {
        if (auto tree = readTreeFromTape(bytes, options)) return std::move(*tree);
    }
    JsonValue result;
    auto error = readJsonDocument(bytes, options, [&](JsonInput& root) { root.readTree(result); });
    if (error) return Unexpected(std::move(*error));
    return result;
}

}  // namespace orbelan::platform
