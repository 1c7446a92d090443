#include "platform/json/JsonReader.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <iterator>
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

}  // namespace

struct JsonInputAccess {
    static Context& context(JsonInput& input) { return *static_cast<Context*>(input.context_); }

    static void bind(JsonInput& input, Context& context, od::value& value) {
        static_assert(sizeof(od::value) <= sizeof(input.handle_) && alignof(od::value) <= 8);
        input.context_ = &context;
        input.isDocument_ = false;
        new (input.handle_) od::value(value);
        input.known_ = kindOfByte(static_cast<std::uint8_t>(*value.raw_json_token().data()), input.kind_);
    }

    static void bind(JsonInput& input, Context& context, od::document& document) {
        input.context_ = &context;
        input.isDocument_ = true;
        od::document* pointer = &document;
        std::memcpy(input.handle_, &pointer, sizeof pointer);
        od::json_type type;
        input.known_ = document.type().get(type) == simdjson::SUCCESS;
        if (input.known_) input.kind_ = kindOf(type);
    }

    // Calls f with the value or the document the input stands for.
    template <class F>
    static bool with(JsonInput& input, F&& f) {
        if (input.isDocument_) {
            od::document* document = nullptr;
            std::memcpy(&document, input.handle_, sizeof document);
            return f(*document);
        }
        return f(*std::launder(reinterpret_cast<od::value*>(input.handle_)));
    }

    static JsonInput make() { return JsonInput(); }
};

bool JsonInput::unknownKind(Kind& out) {
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) { return typeOf(context, handle, out); });
}

bool JsonInput::readBool(bool& out) {
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) { return readBoolean(context, handle, out); });
}

bool JsonInput::readNumber(Decimal& out) {
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) { return readDecimal(context, handle, out); });
}

bool JsonInput::readInteger(std::int64_t& out, bool& whole, Decimal& exact) {
    Context& context = JsonInputAccess::context(*this);
    std::string_view token;
    if (!JsonInputAccess::with(*this, [&](auto& handle) { return numberToken(context, handle, token); })) return false;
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
        context.numberError = number.error();
        return context.fail(simdjson::NUMBER_ERROR);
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

bool JsonInput::readString(std::string_view& out) {
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) { return readText(context, handle, out); });
}

bool JsonInput::readObject(FunctionRef<bool(std::string_view key, JsonInput& member)> visit) {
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

bool JsonInput::readTree(JsonValue& out) {
    Context& context = JsonInputAccess::context(*this);
    out = JsonValue();
    return JsonInputAccess::with(*this, [&](auto& handle) { return build(context, handle, &out); });
}

bool JsonInput::skip() {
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

// A whole document read into a tree goes first through simdjson's DOM parse, which the library runs with
// the best kernel the processor has, and the tree is built from its tape: container sizes are known
// before their children are built, so each container gets its one allocation first and its children
// are built in place. Numbers keep their exact decimal: integers come exact from the tape, and every
// other number is read again from its own text, found through stage 1's index of structural characters
// (one per value, bracket, colon and comma, in document order). Any document this path does not take
// as it is (an error, a fragment, too deep, a number out of the decimal range) goes through the
// on-demand reader, which gives the error.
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

class TapeBuilder {
public:
    TapeBuilder(const simdjson::dom::parser& parser, std::string_view input, std::size_t maxDepth,
                std::deque<TapeLevel>& levels)
        : tape_(parser.doc.tape.get()),
          strings_(parser.doc.string_buf.get()),
          structurals_(parser.implementation->structural_indexes.get()),
          structuralCount_(parser.implementation->n_structural_indexes),
          input_(input),
          maxDepth_(maxDepth),
          levels_(levels) {
        for (TapeLevel& level : levels_) level.forgetShapes();
    }

    // Builds the top-level container into out (null); false when the document needs the other reader.
    bool buildRoot(JsonValue* out) {
        std::size_t index = 1;  // tape[0] is the root marker
        const char type = typeAt(index);
        if (type != '{' && type != '[') return false;
        return build(index, out);
    }

private:
    using Type = simdjson::internal::tape_type;

    char typeAt(std::size_t index) const { return static_cast<char>(tape_[index] >> 56); }
    std::uint64_t payloadAt(std::size_t index) const { return tape_[index] & simdjson::internal::JSON_VALUE_MASK; }

    std::string_view textAt(std::size_t index) const {
        const std::uint8_t* start = strings_ + payloadAt(index);
        std::uint32_t length = 0;
        std::memcpy(&length, start, sizeof length);
        return std::string_view(reinterpret_cast<const char*>(start + sizeof length), length);
    }

    // The number's own text, which starts at the structural character the number takes.
    bool exactNumber(Decimal& out) {
        if (structural_ >= structuralCount_) return false;
        const std::size_t start = structurals_[structural_];
        if (start >= input_.size()) return false;
        std::size_t end = start;
        while (end < input_.size() && isNumberCharacter(input_[end])) ++end;
        auto number = Decimal::parse(input_.substr(start, end - start));
        if (!number) return false;
        out = *number;
        return true;
    }

    static bool isNumberCharacter(char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    // The tape index after the value at index.
    std::size_t after(std::size_t index) const {
        switch (static_cast<Type>(typeAt(index))) {
            case Type::START_ARRAY:
            case Type::START_OBJECT: return static_cast<std::uint32_t>(tape_[index]);
            case Type::INT64:
            case Type::UINT64:
            case Type::DOUBLE: return index + 2;
            default: return index + 1;
        }
    }

    TapeLevel& level() {
        if (levels_.size() <= depth_) levels_.resize(depth_ + 1);
        return levels_[depth_];
    }

    // Builds the value at tape[index] into out (null), or only passes over it when out is nullptr, and
    // moves index past it. Nesting is bounded by maxDepth, so this recursion is bounded too.
    bool build(std::size_t& index, JsonValue* out) {
        switch (static_cast<Type>(typeAt(index))) {
            case Type::START_OBJECT: {
                if (depth_ >= maxDepth_) return false;
                if (!buildObject(index, out)) return false;
                break;
            }
            case Type::START_ARRAY: {
                if (depth_ >= maxDepth_) return false;
                ++depth_;
                JsonValue::Array elements;
                if (out != nullptr) elements.reserve((payloadAt(index) >> 32) & 0xFFFFFF);
                ++index;
                ++structural_;  // [
                while (typeAt(index) != ']') {
                    JsonValue* element = nullptr;
                    if (out != nullptr) element = &elements.emplace_back();
                    if (!build(index, element)) return false;
                    if (typeAt(index) != ']') ++structural_;  // ,
                }
                ++index;
                --depth_;
                if (out != nullptr) emplaceInNull(out, std::move(elements));
                break;
            }
            case Type::STRING:
                if (out != nullptr) emplaceInNull(out, textAt(index));
                ++index;
                break;
            case Type::INT64: {
                std::int64_t value = 0;
                std::memcpy(&value, &tape_[index + 1], sizeof value);
                if (out != nullptr) emplaceInNull(out, Decimal::fromInt64(value));
                index += 2;
                break;
            }
            case Type::UINT64:
                if (out != nullptr) emplaceInNull(out, Decimal::fromUInt64(tape_[index + 1]));
                index += 2;
                break;
            case Type::DOUBLE: {
                // Checked even when passed over: a number beyond the decimal range fails the document.
                Decimal number;
                if (!exactNumber(number)) return false;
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
        ++structural_;  // the value, or the bracket that closes it
        return true;
    }

    // The keys are sorted before the values are built, straight into their places in the object's one
    // allocation; a member whose key comes again later is only passed over.
    bool buildObject(std::size_t& index, JsonValue* out) {
        TapeLevel& scratch = level();
        ++depth_;
        std::vector<Member> members;
        const TapeShape* shape = nullptr;
        if (out != nullptr) {
            scratch.keys.clear();
            for (std::size_t member = index + 1; typeAt(member) != '}'; member = after(member + 1)) {
                if (typeAt(member) != '"') return false;
                scratch.keys.push_back(textAt(member));
            }
            shape = &scratch.shapeOf(scratch.keys);
            members.resize(shape->members);
        }
        ++index;
        ++structural_;  // {
        for (std::size_t i = 0; typeAt(index) != '}'; ++i) {
            if (typeAt(index) != '"') return false;
            ++index;
            structural_ += 2;  // the key and its colon
            JsonValue* value = nullptr;
            if (shape != nullptr && shape->slots[i] != kPassedOver) {
                Member& member = members[shape->slots[i]];
                member.first.assign(shape->keys[i]);
                value = &member.second;
            }
            if (!build(index, value)) return false;
            if (typeAt(index) != '}') ++structural_;  // ,
        }
        ++index;
        --depth_;
        if (out != nullptr) emplaceInNull(out, JsonObject::fromSorted(std::move(members)));
        return true;
    }

    const std::uint64_t* tape_;
    const std::uint8_t* strings_;
    const std::uint32_t* structurals_;
    std::uint32_t structuralCount_;
    std::string_view input_;
    std::size_t maxDepth_;
    std::deque<TapeLevel>& levels_;
    std::size_t depth_ = 0;
    std::uint32_t structural_ = 0;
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
};

// The tree of a plain document through the DOM tape, or nothing when the on-demand reader must decide.
std::optional<JsonValue> readTreeFromTape(std::string_view bytes, const JsonReadOptions& options) {
    Lease<TreeWorkspace> lease(bytes.size());
    TreeWorkspace& workspace = *lease;
    if (!prepare(lease, bytes, options.maxDepth + 2)) return std::nullopt;
    simdjson::dom::parser& parser = workspace.parser;
    simdjson::dom::element root;
    if (parser.parse(workspace.buffer.data(), bytes.size(), false).get(root) != simdjson::SUCCESS) return std::nullopt;
    JsonValue result;
    TapeBuilder builder(parser, bytes, options.maxDepth, workspace.levels);
    if (!builder.buildRoot(&result)) return std::nullopt;
    return result;
}

}  // namespace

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
