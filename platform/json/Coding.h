#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

// Encoding and decoding of the kit's model types to and from JSON.
//
// A model states its coding keys once, in a member template that serves both directions:
//
//     struct Format {
//         std::optional<std::int64_t> w;
//         std::string id;
//         template <class Coder> void code(Coder& c) {
//             c("w", w);    // std::optional: left out when absent; missing or null reads as absent
//             c("id", id);  // anything else is required: missing or null fails the whole decode
//         }
//     };
//
//     auto text = platform::json::encodeText(format);       // Expected<std::string, CodingError>
//     auto back = platform::json::decodeText<Format>(text); // Expected<Format, CodingError>
//     auto json = platform::json::encode(format);           // Expected<JsonValue, CodingError>
//
// Text is written straight into one output string, object keys in sorted order; text is read
// straight from the parser, member by member in document order, without building a tree first.
//
// Rules: a wrong JSON type fails even in an optional field; unknown keys are ignored (but still
// checked); when a key comes twice the last one counts; integers accept only whole numbers within
// the field's range (2.0 reads as 2; 0.5 and 1e19 fail for a signed 64-bit field); float fields fail
// beyond the float range instead of becoming infinite; encoding a non-finite float or double fails;
// errors name the failing key path, and of several failures the one a reader meets first in the
// order of code() is reported.
//
// Supported field types: bool, integer types, float, double, std::string, Decimal, JsonValue,
// std::vector<T>, std::map<std::string, T>, std::optional<T>, enums (see below), other models,
// and any type with a Codec<T> specialisation.
//
// Enumerations travel as raw values. An integer-valued enum class declares beside it
//     constexpr bool isKnown(E value);            // true for the declared cases
// and a text-valued one declares
//     std::string_view toRaw(E value);
//     std::optional<E> fromRaw(std::type_identity<E>, std::string_view raw);
//
// Per-type rules go inside code(): `if constexpr (Coder::isDecoding) { … }`, and `c.fail(message)`
// fails the whole operation. When decoding, code() first runs to learn the keys (once per type, or per
// decode for a model that names a field outside itself; the fields still hold their defaults, and
// fail() is ignored), then once the members were read; so a rule must not mind running on default
// values too.

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Expected.h"
#include "platform/Export.h"
#include "platform/json/Decimal.h"
#include "platform/json/JsonReader.h"
#include "platform/json/JsonValue.h"
#include "platform/json/JsonWriter.h"

namespace orbelan::platform::json {

/// Why encoding or decoding failed.
struct ORBELAN_EXPORT CodingError {
    enum class Kind {
        keyNotFound,    // a required key is missing
        valueNotFound,  // a required value is null
        typeMismatch,   // the JSON kind or number does not fit the field
        dataCorrupted,  // the bytes are not a readable document, or a raw value is no case
        invalidValue,   // encoding met a value JSON cannot hold (a non-finite number)
    };
    Kind kind = Kind::dataCorrupted;
    /// Where it happened, as "seatbid[0].bid[1].price"; empty for the top level.
    std::string path;
    std::string message;

    /// "<message> at <path>", or the message alone at the top level.
    std::string description() const;
};

/// How the decoder maps JSON keys to coding keys.
enum class KeyDecoding {
    useDefaultKeys,        // keys match exactly
    convertFromSnakeCase,  // "first_name" in JSON matches the coding key "firstName"
};

/// Options of a decode.
struct ORBELAN_EXPORT DecodeOptions {
    KeyDecoding keyDecoding = KeyDecoding::useDefaultKeys;
    JsonReadOptions read;
};

/// Converts a snake_case key to camelCase the way the snake-case decoder does.
ORBELAN_EXPORT std::string convertFromSnakeCase(std::string_view key);

/// Customisation point. Specialise with
///     static void encode(CodingState& state, const T& value, JsonTextWriter& out);
///     static void decode(CodingState& state, JsonInput& in, T& value);
/// (the input value must be taken or skipped, also on failure), or, more slowly, through a tree:
///     static void encode(CodingState& state, const T& value, JsonValue& out);
///     static void decode(CodingState& state, JsonValue& in, T& value);
/// and report problems with state.fail(...).
template <class T>
struct Codec;

class Encoder;
class Decoder;
struct CodingState;

template <class T>
concept Model = requires(T& value, Encoder& e, Decoder& d) {
    value.code(e);
    value.code(d);
};

template <class E>
concept IntegerEnum = std::is_enum_v<E> && requires(E value) {
    { isKnown(value) } -> std::same_as<bool>;
};

template <class E>
concept TextEnum = std::is_enum_v<E> && requires(E value, std::string_view raw) {
    { toRaw(value) } -> std::convertible_to<std::string_view>;
    { fromRaw(std::type_identity<E>{}, raw) } -> std::same_as<std::optional<E>>;
};

template <class T>
concept HasCodec = requires {
    sizeof(Codec<T>);
};

template <class T>
concept WritesText = requires(CodingState& state, const T& value, JsonTextWriter& out) {
    Codec<T>::encode(state, value, out);
};
template <class T>
concept WritesTree = requires(CodingState& state, const T& value, JsonValue& out) {
    Codec<T>::encode(state, value, out);
};
template <class T>
concept ReadsInput = requires(CodingState& state, JsonInput& in, T& value) {
    Codec<T>::decode(state, in, value);
};
template <class T>
concept ReadsTree = requires(CodingState& state, JsonValue& in, T& value) {
    Codec<T>::decode(state, in, value);
};

/// Types that take a JSON null as a value of their own, so a required field of that type may hold null.
template <class T>
struct DecodesNull : std::false_type {};
template <>
struct DecodesNull<JsonValue> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

namespace detail {

// One step of the key path being coded; the steps live on the stack of the coding functions.
struct PathFrame {
    const PathFrame* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool isIndex = false;
};

}  // namespace detail

/// Error and key path shared by a whole encode or decode; the first failure wins.
struct ORBELAN_EXPORT CodingState {
    std::optional<CodingError> error;
    KeyDecoding keyDecoding = KeyDecoding::useDefaultKeys;
    /// The document itself is unreadable: everything stops, and the reader's error is reported.
    bool unreadable = false;
    /// The innermost step of the key path.
    const detail::PathFrame* path = nullptr;

    bool failed() const { return error.has_value(); }
    void fail(CodingError::Kind kind, std::string message);
    /// Marks the document unreadable.
    void stopReading();
    std::string pathText() const;
};

// Out-of-line steps of the coding templates. A host that decodes its own types instantiates the templates in its
// own code, so these are part of the exported interface, unlike the details below.

/// Fails with "expected … but found …" and passes over the value.
ORBELAN_EXPORT void mismatch(CodingState& state, JsonInput& in, JsonValue::Kind found, const char* expected);
ORBELAN_EXPORT void failKind(CodingState& state, const JsonValue& found, const char* expected);

namespace detail {
using State = CodingState;

/// Adds one step to the key path for as long as it lives; the key must outlive it.
class ORBELAN_EXPORT PathSegment {
public:
    PathSegment(State& state, std::string_view key) : state_(state) {
        frame_.parent = state.path;
        frame_.key = key;
        state.path = &frame_;
    }
    PathSegment(State& state, std::size_t index) : state_(state) {
        frame_.parent = state.path;
        frame_.index = index;
        frame_.isIndex = true;
        state.path = &frame_;
    }
    PathSegment(State&, std::string&&) = delete;  // the key would not outlive the step
    ~PathSegment() { state_.path = frame_.parent; }
    PathSegment(const PathSegment&) = delete;
    PathSegment& operator=(const PathSegment&) = delete;

private:
    State& state_;
    PathFrame frame_;
};

/// A list of plain items that keeps its first N on the stack, uninitialised until pushed.
template <class T, std::size_t N>
class InlineList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    InlineList() {}
    InlineList(const InlineList&) = delete;
    InlineList& operator=(const InlineList&) = delete;

    void push_back(const T& item) {
        if (size_ < N) {
            inline_[size_] = item;
        } else {
            if (overflow_.empty()) overflow_.assign(inline_, inline_ + N);
            overflow_.push_back(item);
        }
        ++size_;
    }
    T* data() { return size_ <= N ? inline_ : overflow_.data(); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data()[i]; }

private:
    union {
        T inline_[N];
    };
    std::vector<T> overflow_;
    std::size_t size_ = 0;
};

// Field types so common in models that the member loops of the tape and of the text walk read a value of the
// expected kind themselves, without the calls through the field's decoder and the reader; any other value still
// goes to the decoder.
enum class FieldShape : std::uint8_t { other, text, optionalText, number32, integer, optionalInteger };

template <class V>
constexpr FieldShape shapeOf() {
    if constexpr (std::same_as<V, std::string>) return FieldShape::text;
    if constexpr (std::same_as<V, std::optional<std::string>>) return FieldShape::optionalText;
    if constexpr (std::same_as<V, float>) return FieldShape::number32;
    if constexpr (std::same_as<V, std::int64_t>) return FieldShape::integer;
    if constexpr (std::same_as<V, std::optional<std::int64_t>>) return FieldShape::optionalInteger;
    return FieldShape::other;
}

// One field a model's code() names, for reading members in document order. Where the field lies is
// kept as its distance from the model's address, so one table serves every value of the model type.
struct Field {
    std::string_view key;
    std::uintptr_t offset = 0;
    void (*decode)(State&, JsonInput&, void*, bool& wasNull) = nullptr;
    void (*reset)(void*) = nullptr;
    std::uint32_t signature = 0;
    bool required = false;
    FieldShape shape = FieldShape::other;
    // Whether the key holds nothing that a JSON text escapes or checks (a quote, a backslash, a control
    // character, a byte outside ASCII), so that its bytes in a document are the key's own.
    bool plain = false;

    void* target(void* model) const {
        return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(model) + offset);
    }
};

// What one decode met of a field.
struct FieldMark {
    bool seen = false;
    bool wasNull = false;
};

// The marks of one decode: on the stack for ordinary models.
class FieldMarks {
public:
    explicit FieldMarks(std::size_t count) {
        if (count > kInline) {
            heap_.resize(count);
        } else {
            std::memset(static_cast<void*>(inline_), 0, count * sizeof(FieldMark));  // cheaper than a store per mark
        }
    }
    FieldMarks(const FieldMarks&) = delete;
    FieldMarks& operator=(const FieldMarks&) = delete;
    FieldMark* data() { return heap_.empty() ? inline_ : heap_.data(); }

private:
    static constexpr std::size_t kInline = 64;
    union {
        FieldMark inline_[kInline];
    };
    std::vector<FieldMark> heap_;
};

}  // namespace detail

// The fields of one model, found by key.
class ORBELAN_EXPORT FieldTable {
public:
    static std::uint32_t signatureOf(std::string_view key) {
        if (key.empty()) return 0;
        return static_cast<std::uint32_t>(key.size() & 0xFFFF) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(key.front())) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(key.back())) << 24);
    }
    FieldTable() = default;
    FieldTable(const FieldTable&) = delete;
    FieldTable& operator=(const FieldTable&) = delete;

    /// Adds the field at target of the model at base, which is modelSize bytes long.
    void add(std::string_view key, const void* base, const void* target, std::size_t modelSize,
             void (*decode)(CodingState&, JsonInput&, void*, bool&), void (*reset)(void*), bool required,
             detail::FieldShape shape);
    /// The field under key, or nullptr. last is the index of the field found before in the same object
    /// (size() at its start), which find moves to the field it finds. The members of a document mostly
    /// come in the order that the one before came in, so the field that followed last then is tried first.
    const detail::Field* find(std::string_view key, std::size_t& last) const;
    /// The index of the field that find tries first after the one at last, or size() when it guesses none.
    std::size_t guessAfter(std::size_t last) const;
    std::size_t size() const { return fields_.size(); }
    const detail::Field& operator[](std::size_t i) const { return fields_[i]; }
    /// Whether every field lies inside the model, so the table serves any value of its type.
    bool sharable() const { return sharable_; }
    /// Whether a value-initialised model holds every optional field absent, so that a decode into one need not
    /// reset the optionals a document leaves out; false unless the table was learnt from such a value.
    bool blankWhenFresh() const { return blankWhenFresh_; }
    void setBlankWhenFresh(bool blank) { blankWhenFresh_ = blank; }
    /// The indexes of the required fields.
    const std::vector<std::size_t>& requiredFields() const { return required_; }
    /// Keys are copied into the table, so that it may outlive the code() that named them.
    void keepKeys() { ownKeys_ = true; }
    /// Indexes the keys once every field was added.
    void finish();

private:
    // find and guessAfter as the decoder's member loop inlines them.
    friend struct FieldLookup;

    std::size_t slotOf(std::string_view key, std::uint32_t signature) const;
    // find's search of the key's slots, when the guess missed.
    const detail::Field* probe(std::string_view key, std::uint32_t signature, std::size_t& last) const;

    std::vector<detail::Field> fields_;
    std::vector<std::unique_ptr<char[]>> keys_;
    // Open addressing over the keys: a field's index plus one, 0 for an empty slot.
    std::vector<std::uint16_t> slots_;
    // For each field (and the start of an object, at size()), the field that came after it in the
    // object read last; a guess shared by every thread, so it is kept in relaxed atomics.
    std::unique_ptr<std::atomic<std::uint16_t>[]> follows_;
    std::vector<std::size_t> required_;
    bool sharable_ = true;
    bool blankWhenFresh_ = false;
    bool ownKeys_ = false;
};

/// Writes one model's fields as the members of a JSON object; handed to a model's code().
class ORBELAN_EXPORT Encoder {
public:
    static constexpr bool isEncoding = true;
    static constexpr bool isDecoding = false;

    Encoder(detail::State& state, JsonTextWriter& writer) : state_(state), writer_(writer) {}

    /// Writes a field: an absent optional is left out, anything else is always written.
    template <class V>
    void operator()(std::string_view key, const V& field) {
        if (state_.failed()) return;
        if constexpr (IsOptional<V>::value) {
            if (!field.has_value()) return;
            write(key, *field);
        } else {
            write(key, field);
        }
    }

    /// Fails the whole encode.
    void fail(std::string message) { state_.fail(CodingError::Kind::invalidValue, std::move(message)); }
    detail::State& state() { return state_; }

    /// Encodes any supported value into out.
    template <class V>
    static void encodeValue(detail::State& state, const V& value, JsonTextWriter& out);
    /// Encodes any supported value into a tree.
    template <class V>
    static void encodeValue(detail::State& state, const V& value, JsonValue& out);

    /// Writes a model as one object.
    template <class V>
    static void encodeModel(detail::State& state, V& value, JsonTextWriter& out) {
        out.beginObject();
        Encoder encoder(state, out);
        value.code(encoder);
        if (!state.failed()) out.sortMembers(encoder.spans_.data(), encoder.spans_.size());
        out.endObject();
    }

private:
    template <class V>
    void write(std::string_view key, const V& value) {
        detail::PathSegment segment(state_, key);
        const std::size_t begin = writer_.beginMember(key);
        encodeValue(state_, value, writer_);
        spans_.push_back(JsonTextWriter::MemberSpan{key, begin, writer_.size()});
    }

    detail::State& state_;
    JsonTextWriter& writer_;
    detail::InlineList<JsonTextWriter::MemberSpan, 40> spans_;
};

/// Reads one model's fields from a JSON object; handed to a model's code().
class ORBELAN_EXPORT Decoder {
public:
    static constexpr bool isEncoding = false;
    static constexpr bool isDecoding = true;

    /// Names a field: an optional reads missing or null as absent; anything else is required.
    template <class V>
    void operator()(std::string_view key, V& field) {
        // Inlined into code(), so that the pass after the members were read costs a test per field.
        if (learning_ != nullptr) [[unlikely]]
            learn(key, field);
    }

    /// Whether the object held one of the fields named key (with a value other than null when nonNull);
    /// false while the fields are still being learnt.
    bool contains(std::string_view key, bool nonNull = false);
    /// Fails the whole decode (ignored while the fields are still being learnt).
    void fail(std::string message) {
        if (learning_ == nullptr) state_.fail(CodingError::Kind::dataCorrupted, std::move(message));
    }
    detail::State& state() { return state_; }

    /// Decodes any supported value from in, taking it.
    template <class V>
    static void decodeValue(detail::State& state, JsonInput& in, V& value);
    /// Decodes any supported value from a tree.
    template <class V>
    static void decodeValue(detail::State& state, JsonValue& in, V& value);

    /// Reads an object into a model; fresh when the model was just value-initialised.
    template <class V>
    static void decodeModel(detail::State& state, JsonInput& in, V& value, bool fresh = false);
    /// As decodeValue, into a value just value-initialised.
    template <class V>
    static void decodeFresh(detail::State& state, JsonInput& in, V& value) {
        if constexpr (Model<V> && !ReadsInput<V> && !ReadsTree<V>) {  // what decodeValue reads with decodeModel
            decodeModel(state, in, value, true);
        } else {
            decodeValue(state, in, value);
        }
    }

private:
    // Learns the fields of the model at base into table.
    Decoder(detail::State& state, FieldTable& table, const void* base, std::size_t modelSize)
        : state_(state), learning_(&table), table_(&table), base_(base), modelSize_(modelSize) {}
    // Runs the model's own rules once its members were read.
    Decoder(detail::State& state, const FieldTable& table, const detail::FieldMark* marks)
        : state_(state), table_(&table), marks_(marks) {}

    // The fields of V, learnt on the first decode of a V (from a value-initialised V where there is one, else
    // from value); nullptr when code() names a field outside the model, which must then be learnt from each value.
    template <class V>
    static const FieldTable* sharedTable([[maybe_unused]] V& value) {
        static const FieldTable* const table = [&]() -> const FieldTable* {
            auto learnt = std::make_unique<FieldTable>();
            learnt->keepKeys();
            detail::State scratch;
            if constexpr (std::is_default_constructible_v<V>) {
                // Learnt from a value just made, to learn which optionals such a value leaves absent.
                V fresh{};
                Decoder learner(scratch, *learnt, &fresh, sizeof(V));
                fresh.code(learner);
                learnt->setBlankWhenFresh(!learner.presentOptional_);
            } else {
                Decoder learner(scratch, *learnt, &value, sizeof(V));
                value.code(learner);
            }
            learnt->finish();
            return learnt->sharable() ? learnt.release() : nullptr;  // kept for the life of the process
        }();
        return table;
    }

    // Adds the field to the table being learnt: out of line, as it runs only while a table is learnt.
    template <class V>
    [[gnu::noinline]] void learn(std::string_view key, V& field) {
        if constexpr (IsOptional<V>::value) presentOptional_ = presentOptional_ || field.has_value();
        learning_->add(key, base_, &field, modelSize_, &decodeField<V>, &resetField<V>, !IsOptional<V>::value,
                       detail::shapeOf<V>());
    }
    template <class V>
    static void decodeField(detail::State& state, JsonInput& in, void* target, bool& wasNull);
    template <class V>
    static void resetField(void* target) {
        *static_cast<V*>(target) = V{};
    }
    // Reads the members of an object into the fields of table of the model at base; gives false when
    // the document is unreadable.
    static bool readFields(detail::State& state, JsonInput& in, const FieldTable& table, void* base,
                           detail::FieldMark* marks, bool fresh);

    detail::State& state_;
    FieldTable* learning_ = nullptr;
    const FieldTable* table_ = nullptr;
    const detail::FieldMark* marks_ = nullptr;
    const void* base_ = nullptr;
    std::size_t modelSize_ = 0;
    // Whether an optional field learnt so far holds a value.
    bool presentOptional_ = false;
};

namespace detail {

template <class V>
void encodeNumber(State& state, V value, JsonTextWriter& out) {
    auto number = std::same_as<V, float> ? Decimal::fromFloat(static_cast<float>(value))
                                         : Decimal::fromDouble(static_cast<double>(value));
    if (!number) return state.fail(CodingError::Kind::invalidValue, "number is not finite");
    out.writeNumber(*number);
}

template <class V>
void failRange(State& state, const Decimal& number) {
    state.fail(CodingError::Kind::typeMismatch, "number " + number.toString() + " is not a whole number within range");
}

/// Stores a whole number into an integer field, or fails as out of range.
template <class V>
void fromWhole(State& state, std::int64_t whole, V& value) {
    using Limits = std::numeric_limits<V>;
    bool fits = false;
    if constexpr (std::is_signed_v<V>) {
        fits = whole >= static_cast<std::int64_t>(Limits::min()) && whole <= static_cast<std::int64_t>(Limits::max());
    } else {
        fits = whole >= 0 && static_cast<std::uint64_t>(whole) <= static_cast<std::uint64_t>(Limits::max());
    }
    if (!fits) return failRange<V>(state, Decimal::fromInt64(whole));
    value = static_cast<V>(whole);
}

/// Stores a raw value into an integer-valued enum, or fails as no case.
template <class V>
void fromRawCase(State& state, std::underlying_type_t<V> raw, V& value) {
    if (!isKnown(static_cast<V>(raw))) {
        return state.fail(CodingError::Kind::dataCorrupted, "unknown raw value " + std::to_string(raw));
    }
    value = static_cast<V>(raw);
}

// Element types that a list reads from whole numbers on the tape.
template <class T>
concept WholeNumber = (std::integral<T> && !std::same_as<T, bool>) || IntegerEnum<T>;

/// Reads the kind of in; false (and the read stops) when the document is unreadable.
inline bool kindOf(State& state, JsonInput& in, JsonValue::Kind& kind) {
    if (in.kind(kind)) return true;
    state.stopReading();
    return false;
}

/// Reads a value of the expected kind with read, or fails as a mismatch.
template <class Read>
void readExpected(State& state, JsonInput& in, JsonValue::Kind expected, const char* name, Read&& read) {
    JsonValue::Kind kind;
    if (!kindOf(state, in, kind)) return;
    if (kind != expected) return mismatch(state, in, kind, name);
    if (!read()) state.stopReading();
}

}  // namespace detail

/// Takes an array of texts into out when in stands on the tape; false, with nothing taken, when it does not or
/// an element is no text.
ORBELAN_EXPORT bool readTextList(JsonInput& in, std::vector<std::string>& out);
/// As readTextList, for an array of whole numbers within the signed 64-bit range.
ORBELAN_EXPORT bool readWholeList(JsonInput& in, detail::InlineList<std::int64_t, 16>& out);
/// As readTextList, for an object whose members all hold texts.
ORBELAN_EXPORT bool readTextMap(JsonInput& in, std::map<std::string, std::string>& out);

template <class V>
void Encoder::encodeValue(detail::State& state, const V& value, JsonTextWriter& out) {
    if constexpr (std::same_as<V, bool>) {
        out.writeBool(value);
    } else if constexpr (std::same_as<V, float> || std::same_as<V, double>) {
        detail::encodeNumber(state, value, out);
    } else if constexpr (std::integral<V>) {
        if constexpr (std::is_signed_v<V>) {
            out.writeInteger(static_cast<std::int64_t>(value));
        } else {
            out.writeUnsigned(static_cast<std::uint64_t>(value));
        }
    } else if constexpr (std::same_as<V, std::string>) {
        out.writeString(value);
    } else if constexpr (std::same_as<V, Decimal>) {
        out.writeNumber(value);
    } else if constexpr (std::same_as<V, JsonValue>) {
        out.writeValue(value);
    } else if constexpr (IsOptional<V>::value) {
        if (value.has_value()) {
            encodeValue(state, *value, out);
        } else {
            out.writeNull();
        }
    } else if constexpr (IntegerEnum<V>) {
        encodeValue(state, static_cast<std::underlying_type_t<V>>(value), out);
    } else if constexpr (TextEnum<V>) {
        out.writeString(toRaw(value));
    } else if constexpr (WritesText<V>) {
        Codec<V>::encode(state, value, out);
    } else if constexpr (WritesTree<V>) {
        JsonValue tree;
        Codec<V>::encode(state, value, tree);
        if (!state.failed()) out.writeValue(tree);
    } else if constexpr (Model<V>) {
        encodeModel(state, const_cast<V&>(value), out);  // encoders only read the fields
    } else {
        static_assert(sizeof(V) == 0, "type cannot be coded");
    }
}

template <class V>
void Encoder::encodeValue(detail::State& state, const V& value, JsonValue& out) {
    std::string text;
    JsonTextWriter writer(text);
    encodeValue(state, value, writer);
    if (state.failed()) return;
    JsonReadOptions options;
    options.allowFragments = true;
    auto tree = readJson(text, options);
    if (!tree) return state.fail(CodingError::Kind::invalidValue, tree.error().message);
    out = std::move(*tree);
}

template <class V>
void Decoder::decodeField(detail::State& state, JsonInput& in, void* target, bool& wasNull) {
    V& field = *static_cast<V*>(target);
    JsonValue::Kind kind;
    if (!detail::kindOf(state, in, kind)) return;
    wasNull = kind == JsonValue::Kind::null;
    if constexpr (IsOptional<V>::value) {
        if (wasNull) {
            if (!in.skip()) state.stopReading();
            field.reset();
            return;
        }
        if constexpr (std::same_as<typename V::value_type, std::string>) {
            // Built straight from the document's bytes: cheaper than assigning into an empty text.
            std::string_view text;
            bool read = false;
            detail::readExpected(state, in, JsonValue::Kind::string, "a text",
                                 [&] { return read = in.readString(text); });
            if (read) {
                field.emplace(text);
            } else {
                field.reset();
            }
            return;
        }
        // Decoded in place: on failure the whole decode fails, or a later member under the key resets it.
        decodeFresh(state, in, field.emplace());
        if (state.failed()) field.reset();
    } else {
        if (wasNull && !DecodesNull<V>::value) {
            if (!in.skip()) return state.stopReading();
            return state.fail(CodingError::Kind::valueNotFound, "required value is null");
        }
        decodeValue(state, in, field);
    }
}

template <class V>
void Decoder::decodeModel(detail::State& state, JsonInput& in, V& value, bool fresh) {
    JsonValue::Kind kind;
    if (!detail::kindOf(state, in, kind)) return;
    if (kind != JsonValue::Kind::object) return mismatch(state, in, kind, "an object");
    const FieldTable* table = sharedTable(value);
    std::unique_ptr<FieldTable> own;
    if (table == nullptr) {
        own = std::make_unique<FieldTable>();
        Decoder learner(state, *own, &value, sizeof(V));
        value.code(learner);
        own->finish();
        table = own.get();
    }
    detail::FieldMarks marks(table->size());
    if (!readFields(state, in, *table, &value, marks.data(), fresh)) return;
    Decoder finisher(state, *table, marks.data());
    value.code(finisher);
}

template <class V>
void Decoder::decodeValue(detail::State& state, JsonInput& in, V& value) {
    using Kind = JsonValue::Kind;
    if constexpr (std::same_as<V, bool>) {
        detail::readExpected(state, in, Kind::boolean, "a Boolean", [&] { return in.readBool(value); });
    } else if constexpr (std::same_as<V, float> || std::same_as<V, double>) {
        Decimal number;
        bool read = false;
        detail::readExpected(state, in, Kind::number, "a number", [&] { return read = in.readNumber(number); });
        if (!read) return;
        if constexpr (std::same_as<V, float>) {
            auto narrow = number.toFloat();
            if (!narrow) return state.fail(CodingError::Kind::typeMismatch, "number does not fit in a float");
            value = *narrow;
        } else {
            value = number.toDouble();
        }
    } else if constexpr (std::integral<V> && std::is_signed_v<V>) {
        std::int64_t whole = 0;
        bool isWhole = false;
        bool read = false;
        Decimal exact;
        detail::readExpected(state, in, Kind::number, "a number",
                             [&] { return read = in.readInteger(whole, isWhole, exact); });
        if (!read) return;
        if (!isWhole) return detail::failRange<V>(state, exact);
        detail::fromWhole(state, whole, value);
    } else if constexpr (std::integral<V>) {
        Decimal number;
        bool read = false;
        detail::readExpected(state, in, Kind::number, "a number", [&] { return read = in.readNumber(number); });
        if (!read) return;
        auto whole = number.toUInt64();
        if (!whole || *whole > std::numeric_limits<V>::max()) return detail::failRange<V>(state, number);
        value = static_cast<V>(*whole);
    } else if constexpr (std::same_as<V, std::string>) {
        detail::readExpected(state, in, Kind::string, "a text", [&] {
            std::string_view text;
            if (!in.readString(text)) return false;
            value.assign(text);
            return true;
        });
    } else if constexpr (std::same_as<V, Decimal>) {
        detail::readExpected(state, in, Kind::number, "a number", [&] { return in.readNumber(value); });
    } else if constexpr (std::same_as<V, JsonValue>) {
        if (!in.readTree(value)) state.stopReading();
    } else if constexpr (IsOptional<V>::value) {
        Kind kind;
        if (!detail::kindOf(state, in, kind)) return;
        if (kind == Kind::null) {
            if (!in.skip()) state.stopReading();
            value.reset();
            return;
        }
        typename V::value_type inner{};
        decodeValue(state, in, inner);
        if (!state.failed()) value = std::move(inner);
    } else if constexpr (IntegerEnum<V>) {
        using Raw = std::underlying_type_t<V>;
        Raw raw{};
        decodeValue(state, in, raw);
        if (!state.failed()) detail::fromRawCase(state, raw, value);
    } else if constexpr (TextEnum<V>) {
        std::string_view text;
        bool read = false;
        detail::readExpected(state, in, Kind::string, "a text", [&] { return read = in.readString(text); });
        if (!read) return;
        auto parsed = fromRaw(std::type_identity<V>{}, text);
        if (!parsed)
            return state.fail(CodingError::Kind::dataCorrupted, "unknown raw value \"" + std::string(text) + "\"");
        value = *parsed;
    } else if constexpr (ReadsInput<V>) {
        Codec<V>::decode(state, in, value);
    } else if constexpr (ReadsTree<V>) {
        JsonValue tree;
        if (!in.readTree(tree)) return state.stopReading();
        Codec<V>::decode(state, tree, value);
    } else if constexpr (Model<V>) {
        decodeModel(state, in, value);
    } else {
        static_assert(sizeof(V) == 0, "type cannot be coded");
    }
}

template <class V>
void Decoder::decodeValue(detail::State& state, JsonValue& in, V& value) {
    const std::string text = writeJson(in);
    JsonReadOptions options;
    options.allowFragments = true;
    auto error = readJsonDocument(text, options, [&](JsonInput& root) { decodeValue(state, root, value); });
    if (error && !state.failed()) state.fail(CodingError::Kind::dataCorrupted, error->message);
}

/// Lists encode as arrays and decode from arrays, element by element.
template <class T, class A>
struct Codec<std::vector<T, A>> {
    static void encode(CodingState& state, const std::vector<T, A>& values, JsonTextWriter& out) {
        out.beginArray();
        for (std::size_t i = 0; i < values.size() && !state.failed(); ++i) {
            detail::PathSegment segment(state, i);
            out.beginElement();
            Encoder::encodeValue(state, values[i], out);
        }
        out.endArray();
    }
    static void decode(CodingState& state, JsonInput& in, std::vector<T, A>& values) {
        JsonValue::Kind kind;
        if (!detail::kindOf(state, in, kind)) return;
        if (kind != JsonValue::Kind::array) return mismatch(state, in, kind, "an array");
        std::vector<T, A> result;
        static std::atomic<std::size_t> lastSize{0};
        const auto keep = [&] {
            lastSize.store(std::min(result.size(), kMaxRoom), std::memory_order_relaxed);
            if (!state.failed()) values = std::move(result);
        };
        // Texts and whole numbers on the tape are taken at once, without a call per element.
        if constexpr (std::same_as<std::vector<T, A>, std::vector<std::string>>) {
            if (!state.failed() && readTextList(in, result)) return keep();
        } else if constexpr (detail::WholeNumber<T>) {
            detail::InlineList<std::int64_t, 16> numbers;
            if (!state.failed() && readWholeList(in, numbers)) {
                result.reserve(numbers.size());
                for (std::size_t i = 0; i < numbers.size() && !state.failed(); ++i) {
                    detail::PathSegment segment(state, i);
                    T item{};
                    if constexpr (IntegerEnum<T>) {
                        std::underlying_type_t<T> raw{};
                        detail::fromWhole(state, numbers[i], raw);
                        if (!state.failed()) detail::fromRawCase(state, raw, item);
                    } else {
                        detail::fromWhole(state, numbers[i], item);
                    }
                    if (!state.failed()) result.push_back(item);
                }
                return keep();
            }
        }
        // Room for the elements, so that a list of records is not moved as it grows: as many as the reader
        // knows the array holds or else, as lists of one type tend to be alike, as many as the last list of
        // this type held (a guess shared by every thread), up to a bound. A list so claims at most what the
        // one before filled, so a hostile document cannot claim much more memory than it fills.
        const std::optional<std::size_t> known = in.knownSize();
        result.reserve(std::min<std::size_t>(known ? *known : lastSize.load(std::memory_order_relaxed), kMaxRoom));
        std::size_t index = 0;
        const bool read = in.readArray([&](JsonInput& element) {
            if (state.failed()) return element.skip();  // after the first failure the rest is only checked
            detail::PathSegment segment(state, index++);
            if constexpr (std::same_as<T, bool>) {  // no element reference to decode into
                bool item = false;
                Decoder::decodeValue(state, element, item);
                if (!state.failed()) result.push_back(item);
            } else {
                Decoder::decodeFresh(state, element, result.emplace_back());
                if (state.failed()) result.pop_back();
            }
            return !state.unreadable;
        });
        if (!read) return state.stopReading();
        keep();
    }

private:
    static constexpr std::size_t kMaxRoom = 64;
};

/// Text-keyed maps encode as objects and decode from objects.
template <class T, class C, class A>
struct Codec<std::map<std::string, T, C, A>> {
    static void encode(CodingState& state, const std::map<std::string, T, C, A>& values, JsonTextWriter& out) {
        out.beginObject();
        detail::InlineList<JsonTextWriter::MemberSpan, 16> spans;
        for (const auto& [key, member] : values) {
            if (state.failed()) break;
            detail::PathSegment segment(state, std::string_view(key));
            const std::size_t begin = out.beginMember(key);
            Encoder::encodeValue(state, member, out);
            spans.push_back(JsonTextWriter::MemberSpan{key, begin, out.size()});
        }
        if (!state.failed()) out.sortMembers(spans.data(), spans.size());
        out.endObject();
    }
    static void decode(CodingState& state, JsonInput& in, std::map<std::string, T, C, A>& values) {
        JsonValue::Kind kind;
        if (!detail::kindOf(state, in, kind)) return;
        if (kind != JsonValue::Kind::object) return mismatch(state, in, kind, "an object");
        std::map<std::string, T, C, A> result;
        // Texts on the tape are taken at once, without a call per member.
        if constexpr (std::same_as<std::map<std::string, T, C, A>, std::map<std::string, std::string>>) {
            if (!state.failed() && readTextMap(in, result)) {
                values = std::move(result);
                return;
            }
        }
        const bool read = in.readObject([&](std::string_view key, JsonInput& member) {
            if (state.failed()) return member.skip();
            detail::PathSegment segment(state, key);
            T item{};
            Decoder::decodeValue(state, member, item);
            if (state.unreadable) return false;
            if (!state.failed()) result.insert_or_assign(std::string(key), std::move(item));  // the last one counts
            return true;
        });
        if (!read) return state.stopReading();
        if (!state.failed()) values = std::move(result);
    }
};

/// Encodes a value to compact JSON text, or pretty text.
template <class T>
Expected<std::string, CodingError> encodeText(const T& value, const JsonWriteOptions& options = {}) {
    detail::State state;
    std::string out;
    out.reserve(1024);  // most models write less, in one allocation
    JsonTextWriter writer(out, options);
    Encoder::encodeValue(state, value, writer);
    if (state.error) return Unexpected(std::move(*state.error));
    return out;
}

/// Encodes a value to a JSON value.
template <class T>
Expected<JsonValue, CodingError> encode(const T& value) {
    detail::State state;
    JsonValue out;
    Encoder::encodeValue(state, value, out);
    if (state.error) return Unexpected(std::move(*state.error));
    return out;
}

namespace detail {
template <class T>
Expected<T, CodingError> decodeText(std::string_view bytes, std::size_t readable, const DecodeOptions& options) {
    State state;
    state.keyDecoding = options.keyDecoding;
    T value{};
    auto unreadable = readJsonDocument(
        bytes, readable, options.read, [&](JsonInput& root) { Decoder::decodeValue(state, root, value); },
        [&] {
            // What the first read left is dropped: the second one starts from scratch.
            state = State{};
            state.keyDecoding = options.keyDecoding;
            value = T{};
        });
    if (unreadable) {
        return Unexpected(CodingError{CodingError::Kind::dataCorrupted, "",
                                      "The given data was not valid JSON: " + unreadable->message});
    }
    if (state.error) return Unexpected(std::move(*state.error));
    return value;
}
}  // namespace detail

/// Reads JSON text and decodes a value from it; unreadable text fails as dataCorrupted.
template <class T>
Expected<T, CodingError> decodeText(std::string_view bytes, const DecodeOptions& options = {}) {
    return detail::decodeText<T>(bytes, bytes.size(), options);
}

/// As above, for text held in a string: when the string's capacity leaves room for the reader's
/// padding after the text, the text is read where it lies instead of from a copy.
template <class T, class Text>
requires std::same_as<Text, std::string> Expected<T, CodingError> decodeText(const Text& text,
                                                                             const DecodeOptions& options = {}) {
    return detail::decodeText<T>(text, text.capacity(), options);
}

/// Decodes a value from a JSON value.
template <class T>
Expected<T, CodingError> decode(const JsonValue& json, const DecodeOptions& options = {}) {
    DecodeOptions fragments = options;
    fragments.read.allowFragments = true;
    return decodeText<T>(writeJson(json), fragments);
}

}  // namespace orbelan::platform::json

#endif  // ORBELAN_CPP20
