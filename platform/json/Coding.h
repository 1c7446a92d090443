#pragma once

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
//     auto json = platform::json::encode(format);          // Expected<JsonValue, CodingError>
//     auto text = platform::json::encodeText(format);      // Expected<std::string, CodingError>
//     auto back = platform::json::decodeText<Format>(text); // Expected<Format, CodingError>
//
// Rules: a wrong JSON type fails even in an optional field; unknown keys are ignored; integers
// accept only whole numbers within the field's range (2.0 reads as 2; 0.5 and 1e19 fail for a
// signed 64-bit field); float fields fail beyond the float range instead of becoming infinite;
// encoding a non-finite float or double fails; errors name the failing key path.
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
// Per-type rules go inside code(): `if constexpr (Coder::isDecoding) { … }`; `c.object()` gives
// the JSON object being read or written and `c.fail(message)` fails the whole operation.

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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

/// Customisation point: specialise with
///     static void encode(CodingState& state, const T& value, JsonValue& out);
///     static void decode(CodingState& state, JsonValue& in, T& value);
/// and report problems with state.fail(...).
template <class T>
struct Codec;

class Encoder;
class Decoder;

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
concept HasCodec = requires { sizeof(Codec<T>); };

/// Types that take a JSON null as a value of their own, so a required field of that type may hold null.
template <class T>
struct DecodesNull : std::false_type {};
template <>
struct DecodesNull<JsonValue> : std::true_type {};

/// Types that write their own compact JSON text, which the ordered writer then takes as it stands
/// instead of building a JsonValue first. A specialisation holds
/// `static bool writeCompact(const T& value, std::string& out, std::size_t depthLimit)`, which appends
/// the text the plain writer would write and gives false when the value nests deeper than depthLimit.
template <class T>
struct WritesOwnJson : std::false_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

/// Error and key path shared by a whole encode or decode; the first failure wins.
struct ORBELAN_EXPORT CodingState {
    std::vector<std::string> path;
    std::optional<CodingError> error;
    KeyDecoding keyDecoding = KeyDecoding::useDefaultKeys;

    bool failed() const { return error.has_value(); }
    void fail(CodingError::Kind kind, std::string message);
    std::string pathText() const;
};

namespace detail {
using State = CodingState;

struct ORBELAN_EXPORT PathSegment {
    PathSegment(State& state, std::string segment) : state_(state) { state_.path.push_back(std::move(segment)); }
    ~PathSegment() { state_.path.pop_back(); }
    PathSegment(const PathSegment&) = delete;
    PathSegment& operator=(const PathSegment&) = delete;

private:
    State& state_;
};

ORBELAN_EXPORT std::string indexSegment(std::size_t index);
ORBELAN_EXPORT void failKind(State& state, const JsonValue& found, const char* expected);

}  // namespace detail

/// Writes one model's fields into a JSON object; handed to a model's code().
class ORBELAN_EXPORT Encoder {
public:
    static constexpr bool isEncoding = true;
    static constexpr bool isDecoding = false;

    Encoder(detail::State& state, JsonValue::Object& object) : state_(state), object_(object) {}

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

    /// The object being written.
    JsonValue::Object& object() { return object_; }
    /// Fails the whole encode.
    void fail(std::string message) { state_.fail(CodingError::Kind::invalidValue, std::move(message)); }
    detail::State& state() { return state_; }

    /// Encodes any supported value into out.
    template <class V>
    static void encodeValue(detail::State& state, const V& value, JsonValue& out);

private:
    template <class V>
    void write(std::string_view key, const V& value) {
        detail::PathSegment segment(state_, std::string(key));
        JsonValue encoded;
        encodeValue(state_, value, encoded);
        if (!state_.failed()) object_.insert_or_assign(std::string(key), std::move(encoded));
    }

    detail::State& state_;
    JsonValue::Object& object_;
};

/// Reads one model's fields from a JSON object; handed to a model's code(). Values are moved out
/// of the object, so long texts are not copied again.
class ORBELAN_EXPORT Decoder {
public:
    static constexpr bool isEncoding = false;
    static constexpr bool isDecoding = true;

    Decoder(detail::State& state, JsonValue::Object& object) : state_(state), object_(object) {}

    /// Reads a field: an optional reads missing or null as absent; anything else is required.
    template <class V>
    void operator()(std::string_view key, V& field) {
        if (state_.failed()) return;
        JsonValue* found = lookup(key);
        if constexpr (IsOptional<V>::value) {
            if (found == nullptr || found->isNull()) {
                field.reset();
                return;
            }
            detail::PathSegment segment(state_, std::string(key));
            typename V::value_type value{};
            decodeValue(state_, *found, value);
            if (!state_.failed()) field = std::move(value);
        } else {
            detail::PathSegment segment(state_, std::string(key));
            if (found == nullptr) {
                state_.fail(CodingError::Kind::keyNotFound, "missing required key");
                return;
            }
            if (found->isNull() && !DecodesNull<V>::value) {
                state_.fail(CodingError::Kind::valueNotFound, "required value is null");
                return;
            }
            decodeValue(state_, *found, field);
        }
    }

    /// Whether the object holds key (with a value other than null when nonNull).
    bool contains(std::string_view key, bool nonNull = false) {
        JsonValue* found = lookup(key);
        return found != nullptr && (!nonNull || !found->isNull());
    }
    /// The object being read.
    JsonValue::Object& object() { return object_; }
    /// Fails the whole decode.
    void fail(std::string message) { state_.fail(CodingError::Kind::dataCorrupted, std::move(message)); }
    detail::State& state() { return state_; }

    /// Decodes any supported value from in (whose content may be moved out).
    template <class V>
    static void decodeValue(detail::State& state, JsonValue& in, V& value);

private:
    JsonValue* lookup(std::string_view key) {
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &it->second;
    }

    detail::State& state_;
    JsonValue::Object& object_;
};

template <class V>
void Encoder::encodeValue(detail::State& state, const V& value, JsonValue& out) {
    if constexpr (std::same_as<V, bool>) {
        out = JsonValue(value);
    } else if constexpr (std::same_as<V, float> || std::same_as<V, double>) {
        auto number = std::same_as<V, float> ? Decimal::fromFloat(static_cast<float>(value))
                                             : Decimal::fromDouble(static_cast<double>(value));
        if (!number) {
            state.fail(CodingError::Kind::invalidValue, "number is not finite");
            return;
        }
        out = JsonValue(*number);
    } else if constexpr (std::integral<V>) {
        out = JsonValue(value);
    } else if constexpr (std::same_as<V, std::string> || std::same_as<V, Decimal> || std::same_as<V, JsonValue>) {
        out = JsonValue(value);
    } else if constexpr (IsOptional<V>::value) {
        if (value.has_value()) {
            encodeValue(state, *value, out);
        } else {
            out = JsonValue();
        }
    } else if constexpr (IntegerEnum<V>) {
        using Raw = std::underlying_type_t<V>;
        out = JsonValue(static_cast<Raw>(value));
    } else if constexpr (TextEnum<V>) {
        out = JsonValue(std::string(toRaw(value)));
    } else if constexpr (HasCodec<V>) {
        Codec<V>::encode(state, value, out);
    } else if constexpr (Model<V>) {
        JsonValue::Object object;
        Encoder encoder(state, object);
        const_cast<V&>(value).code(encoder);  // encoders only read the fields
        out = JsonValue(std::move(object));
    } else {
        static_assert(sizeof(V) == 0, "type cannot be coded");
    }
}

template <class T, class A>
void encodeSequence(detail::State& state, const std::vector<T, A>& values, JsonValue& out) {
    JsonValue::Array array;
    array.reserve(values.size());
    for (std::size_t i = 0; i < values.size() && !state.failed(); ++i) {
        detail::PathSegment segment(state, detail::indexSegment(i));
        JsonValue element;
        Encoder::encodeValue(state, values[i], element);
        array.push_back(std::move(element));
    }
    out = JsonValue(std::move(array));
}

template <class V>
void Decoder::decodeValue(detail::State& state, JsonValue& in, V& value) {
    if constexpr (std::same_as<V, bool>) {
        const bool* flag = in.ifBool();
        if (flag == nullptr) return detail::failKind(state, in, "a Boolean");
        value = *flag;
    } else if constexpr (std::same_as<V, float>) {
        const Decimal* number = in.ifNumber();
        if (number == nullptr) return detail::failKind(state, in, "a number");
        auto narrow = number->toFloat();
        if (!narrow) return state.fail(CodingError::Kind::typeMismatch, "number does not fit in a float");
        value = *narrow;
    } else if constexpr (std::same_as<V, double>) {
        const Decimal* number = in.ifNumber();
        if (number == nullptr) return detail::failKind(state, in, "a number");
        value = number->toDouble();
    } else if constexpr (std::integral<V>) {
        const Decimal* number = in.ifNumber();
        if (number == nullptr) return detail::failKind(state, in, "a number");
        if constexpr (std::is_signed_v<V>) {
            auto whole = number->toInt64();
            if (!whole || *whole < std::numeric_limits<V>::min() || *whole > std::numeric_limits<V>::max()) {
                return state.fail(CodingError::Kind::typeMismatch,
                                  "number " + number->toString() + " is not a whole number within range");
            }
            value = static_cast<V>(*whole);
        } else {
            auto whole = number->toUInt64();
            if (!whole || *whole > std::numeric_limits<V>::max()) {
                return state.fail(CodingError::Kind::typeMismatch,
                                  "number " + number->toString() + " is not a whole number within range");
            }
            value = static_cast<V>(*whole);
        }
    } else if constexpr (std::same_as<V, std::string>) {
        std::string* text = in.ifString();
        if (text == nullptr) return detail::failKind(state, in, "a text");
        value = std::move(*text);
    } else if constexpr (std::same_as<V, Decimal>) {
        const Decimal* number = in.ifNumber();
        if (number == nullptr) return detail::failKind(state, in, "a number");
        value = *number;
    } else if constexpr (std::same_as<V, JsonValue>) {
        value = std::move(in);
    } else if constexpr (IsOptional<V>::value) {
        if (in.isNull()) {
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
        if (state.failed()) return;
        if (!isKnown(static_cast<V>(raw))) {
            return state.fail(CodingError::Kind::dataCorrupted, "unknown raw value " + std::to_string(raw));
        }
        value = static_cast<V>(raw);
    } else if constexpr (TextEnum<V>) {
        const std::string* text = in.ifString();
        if (text == nullptr) return detail::failKind(state, in, "a text");
        auto parsed = fromRaw(std::type_identity<V>{}, *text);
        if (!parsed) return state.fail(CodingError::Kind::dataCorrupted, "unknown raw value \"" + *text + "\"");
        value = *parsed;
    } else if constexpr (HasCodec<V>) {
        Codec<V>::decode(state, in, value);
    } else if constexpr (Model<V>) {
        JsonValue::Object* object = in.ifObject();
        if (object == nullptr) return detail::failKind(state, in, "an object");
        if (state.keyDecoding == KeyDecoding::convertFromSnakeCase) {
            JsonValue::Object converted;
            for (auto& [key, member] : *object) converted.insert_or_assign(convertFromSnakeCase(key), std::move(member));
            *object = std::move(converted);
        }
        Decoder decoder(state, *object);
        value.code(decoder);
    } else {
        static_assert(sizeof(V) == 0, "type cannot be coded");
    }
}

/// Lists encode as arrays and decode from arrays, element by element.
template <class T, class A>
struct Codec<std::vector<T, A>> {
    static void encode(CodingState& state, const std::vector<T, A>& values, JsonValue& out) {
        encodeSequence(state, values, out);
    }
    static void decode(CodingState& state, JsonValue& in, std::vector<T, A>& values) {
        JsonValue::Array* array = in.ifArray();
        if (array == nullptr) return detail::failKind(state, in, "an array");
        std::vector<T, A> result;
        result.reserve(array->size());
        for (std::size_t i = 0; i < array->size() && !state.failed(); ++i) {
            detail::PathSegment segment(state, detail::indexSegment(i));
            T element{};
            Decoder::decodeValue(state, (*array)[i], element);
            result.push_back(std::move(element));
        }
        if (!state.failed()) values = std::move(result);
    }
};

/// Text-keyed maps encode as objects and decode from objects.
template <class T, class C, class A>
struct Codec<std::map<std::string, T, C, A>> {
    static void encode(CodingState& state, const std::map<std::string, T, C, A>& values, JsonValue& out) {
        JsonValue::Object object;
        for (const auto& [key, member] : values) {
            if (state.failed()) break;
            detail::PathSegment segment(state, key);
            JsonValue encoded;
            Encoder::encodeValue(state, member, encoded);
            object.insert_or_assign(key, std::move(encoded));
        }
        out = JsonValue(std::move(object));
    }
    static void decode(CodingState& state, JsonValue& in, std::map<std::string, T, C, A>& values) {
        JsonValue::Object* object = in.ifObject();
        if (object == nullptr) return detail::failKind(state, in, "an object");
        std::map<std::string, T, C, A> result;
        for (auto& [key, member] : *object) {
            if (state.failed()) break;
            detail::PathSegment segment(state, key);
            T element{};
            Decoder::decodeValue(state, member, element);
            result.emplace(key, std::move(element));
        }
        if (!state.failed()) values = std::move(result);
    }
};

/// Encodes a value to a JSON value.
template <class T>
Expected<JsonValue, CodingError> encode(const T& value) {
    detail::State state;
    JsonValue out;
    Encoder::encodeValue(state, value, out);
    if (state.error) return Unexpected(std::move(*state.error));
    return out;
}

/// Encodes a value to compact JSON text.
template <class T>
Expected<std::string, CodingError> encodeText(const T& value, const JsonWriteOptions& options = {}) {
    auto encoded = encode(value);
    if (!encoded) return Unexpected(std::move(encoded).error());
    return writeJson(*encoded, options);
}

/// Decodes a value from a JSON value that the decoder may consume.
template <class T>
Expected<T, CodingError> decode(JsonValue&& json, const DecodeOptions& options = {}) {
    detail::State state;
    state.keyDecoding = options.keyDecoding;
    T value{};
    Decoder::decodeValue(state, json, value);
    if (state.error) return Unexpected(std::move(*state.error));
    return value;
}

/// Decodes a value from a JSON value, leaving it unchanged.
template <class T>
Expected<T, CodingError> decode(const JsonValue& json, const DecodeOptions& options = {}) {
    return decode<T>(JsonValue(json), options);
}

/// Reads JSON text and decodes a value from it; unreadable text fails as dataCorrupted.
template <class T>
Expected<T, CodingError> decodeText(std::string_view bytes, const DecodeOptions& options = {}) {
    auto json = readJson(bytes, options.read);
    if (!json) {
        return Unexpected(CodingError{CodingError::Kind::dataCorrupted, "", "The given data was not valid JSON: " +
                                                                              json.error().message});
    }
    return decode<T>(std::move(*json), options);
}

}  // namespace orbelan::platform::json
