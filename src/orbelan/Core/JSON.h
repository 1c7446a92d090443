#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "orbelan/Core/AnyError.h"
#include "orbelan/Core/KeyPath.h"
#include "orbelan/Core/PlatformValue.h"
#include "platform/Expected.h"
#include "platform/Export.h"
#include "platform/json/Coding.h"
#include "platform/json/Decimal.h"
#include "platform/json/JsonValue.h"

namespace orbelan {

/// Types the kit's JSON coding can encode and decode.
template <class T>
concept JSONCodable = std::same_as<T, bool> || std::integral<T> || std::floating_point<T> ||
    std::same_as<T, std::string> || std::same_as<T, platform::Decimal> || std::same_as<T, platform::JsonValue> ||
    platform::json::IsOptional<T>::value || platform::json::IntegerEnum<T> || platform::json::TextEnum<T> ||
    platform::json::HasCodec<T> || platform::json::Model<T>;

/// A free-form JSON value: a Boolean, a decimal number, a text, a list, a text-keyed object or null.
/// Booleans and numbers never turn into each other; numbers are exact decimals, never floating point.
/// A plain value, copied freely and safe to hand between threads. It holds one document tree
/// (platform::JsonValue): a parsed document becomes a JSON value by a move, and key paths read and
/// write that tree in place.
class ORBELAN_EXPORT JSON {
public:
    /// The elements of a list.
    using Array = platform::JsonValue::Array;
    /// The members of an object: unique keys (compared as texts), kept sorted, so written text is
    /// deterministic.
    using Object = platform::JsonValue::Object;
    /// Old key to new key, for mapTransform.
    using KeyTable = std::map<std::string, std::string, std::less<>>;
    /// Gives the new value of a member from its new key and its value.
    using ValueTransform = std::function<PlatformValue(const std::string& key, const PlatformValue& value)>;

    /// The cases, in order.
    enum class Kind { boolean, number, string, array, object, null };

    /// Why a JSON operation failed.
    class JSONError {
    public:
        /// A value that no case takes, by its printed form.
        struct NonJSONType {
            std::string type;
            friend bool operator==(const NonJSONType&, const NonJSONType&) = default;
        };
        /// An unspecified failure.
        struct Unknown {
            friend bool operator==(Unknown, Unknown) { return true; }
        };
        /// The operation does not apply to the receiver's case.
        struct IncorrectType {
            friend bool operator==(IncorrectType, IncorrectType) { return true; }
        };
        using Value = std::variant<NonJSONType, Unknown, IncorrectType>;

        static JSONError nonJSONType(std::string type) { return JSONError(NonJSONType{std::move(type)}); }
        static JSONError unknown() { return JSONError(Unknown{}); }
        static JSONError incorrectType() { return JSONError(IncorrectType{}); }

        /// The case and its payload.
        const Value& value() const { return value_; }
        /// The payload when this is nonJSONType, else nullptr.
        const NonJSONType* ifNonJSONType() const { return std::get_if<NonJSONType>(&value_); }
        bool isUnknown() const { return std::holds_alternative<Unknown>(value_); }
        bool isIncorrectType() const { return std::holds_alternative<IncorrectType>(value_); }
        /// A readable account of the failure.
        std::string description() const;

        friend bool operator==(const JSONError&, const JSONError&) = default;

    private:
        explicit JSONError(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    /// null.
    JSON() = default;
    JSON(std::nullptr_t) {}
    /// A Boolean; only a real bool converts, so a text literal or a pointer never becomes a Boolean.
    template <std::same_as<bool> B>
    JSON(B value) : value_(value) {}
    /// A number from any integer type.
    template <std::integral I>
    requires(!std::same_as<I, bool>) JSON(I value) : value_(value) {}
    JSON(platform::Decimal value) : value_(value) {}
    JSON(std::string value) : value_(std::move(value)) {}
    JSON(std::string_view value) : value_(value) {}
    JSON(const char* value) : value_(value) {}
    JSON(Array value) : value_(std::move(value)) {}
    JSON(Object value) : value_(std::move(value)) {}
    /// Takes a document tree as it is.
    JSON(platform::JsonValue value) : value_(std::move(value)) {}

    /// The six cases.
    static JSON boolean(bool value) { return JSON(value); }
    static JSON number(platform::Decimal value) { return JSON(value); }
    static JSON string(std::string value) { return JSON(std::move(value)); }
    static JSON array(Array value) { return JSON(std::move(value)); }
    static JSON object(Object value) { return JSON(std::move(value)); }
    static JSON null() { return JSON(); }

    /// Converts a platform value: the null marker and an absent optional give null, a Boolean number a
    /// Boolean, any other number its decimal, a URL its absolute text, a text a text, lists and text-keyed
    /// dictionaries their converted members, a JSON value itself. Anything else, a non-finite number or a
    /// number beyond the decimal range fails with nonJSONType, and so does a member of a list or dictionary.
    static platform::Expected<JSON, JSONError> fromPlatformValue(const PlatformValue& value);
    /// Converts a text-keyed dictionary of platform values to an object, by the same rules.
    static platform::Expected<JSON, JSONError> fromDictionary(const PlatformDictionary& dictionary);
    /// Converts an encodable value through the JSON coding: only values that encode to an object or a list
    /// convert. Fails with the encoder's CodingError or a JsonReadError for another top level.
    template <JSONCodable T>
    static platform::Expected<JSON, AnyError> fromEncodable(const T& value);
    /// Takes a parsed JSON document node as it is (a move).
    static JSON fromJsonValue(platform::JsonValue value) { return JSON(std::move(value)); }

    Kind kind() const;
    bool isBool() const { return kind() == Kind::boolean; }
    bool isNumber() const { return kind() == Kind::number; }
    bool isString() const { return kind() == Kind::string; }
    bool isArray() const { return kind() == Kind::array; }
    bool isObject() const { return kind() == Kind::object; }
    bool isNull() const { return kind() == Kind::null; }

    /// The Boolean of a Boolean.
    std::optional<bool> boolValue() const;
    /// The decimal of a number.
    std::optional<platform::Decimal> decimalValue() const;
    /// The number when it is a whole number within the signed 64-bit range; fractions are never truncated.
    std::optional<std::int64_t> intValue() const;
    /// The number when it is a whole number within the unsigned 64-bit range.
    std::optional<std::uint64_t> uintValue() const;
    /// The nearest float to the number; nothing when it lies beyond the float range.
    std::optional<float> floatValue() const;
    /// The nearest double to the number.
    std::optional<double> doubleValue() const;
    /// The text of a text.
    std::optional<std::string> stringValue() const;
    /// The platform forms of a list's elements.
    std::optional<PlatformValue::Array> arrayValue() const;
    /// The platform forms of an object's members.
    std::optional<PlatformDictionary> dictionaryValue() const;
    /// The element of a list at index; nothing outside 0 to count - 1 or for another case.
    std::optional<JSON> operator[](std::int64_t index) const;
    /// The member of an object under key; nothing when missing or for another case.
    std::optional<JSON> operator[](std::string_view key) const;
    /// The payload when the value is of that case, else nullptr.
    const Array* ifArray() const { return tree().ifArray(); }
    const Object* ifObject() const { return tree().ifObject(); }

    /// The platform form: a Boolean number, a decimal number, a text, a list, a dictionary or the null marker.
    PlatformValue platformValue() const;
    /// The document tree the value holds.
    const platform::JsonValue& jsonValue() const& { return tree(); }
    platform::JsonValue jsonValue() && { return shared_ ? shared_->tree : std::move(value_); }
    operator const platform::JsonValue&() const { return tree(); }

    /// Compact JSON text; keys in sorted order.
    std::string toString() const { return toString(false); }
    /// JSON text, indented with one member per line when pretty is true.
    std::string toString(bool pretty) const;
    /// The pretty JSON text.
    std::string prettyPrint() const { return toString(true); }

    /// Reads the member at the key path as T: a nested object is decoded as T (a failed decode is logged
    /// as an internal error), anything else is taken only when it already is a T or a number T holds
    /// exactly. Nothing on a receiver that is not an object, for a missing member or a null one.
    template <JSONCodable T>
    std::optional<T> value(const KeyPath& keyPath) const;
    /// Stores value (null when absent) at the key path, creating or replacing objects on the way. Nothing
    /// happens on a receiver that is not an object or when the value cannot become JSON.
    template <class T>
    void setValue(const std::optional<T>& value, const KeyPath& keyPath);
    /// Stores null at the key path.
    void setValue(std::nullopt_t, const KeyPath& keyPath);
    /// Decodes an object as T; nothing for another case or when decoding fails.
    template <JSONCodable T>
    std::optional<T> codableValue() const;

    /// A list with value appended; incorrectType on another case.
    platform::Expected<JSON, JSONError> add(const PlatformValue& value) const;
    /// An object with value stored under key (replacing what was there); incorrectType on another case.
    platform::Expected<JSON, JSONError> add(const PlatformValue& value, const std::string& key) const;
    /// An object without key (unchanged when missing); incorrectType on another case.
    platform::Expected<JSON, JSONError> remove(std::string_view key) const;
    /// An object with its keys renamed through table in every nested object (lists of objects included)
    /// and, when transform is given, every value that is not an object transformed; any other case is
    /// given back unchanged. When several members end up under one key, see mapTransform on dictionaries.
    platform::Expected<JSON, JSONError> mapTransform(const KeyTable& table,
                                                     const ValueTransform& transform = nullptr) const;

    /// Same case and equal payloads: numbers numerically (1.0 equals 1), texts and keys under Unicode
    /// canonical equivalence, lists element by element, objects member by member regardless of order.
    friend bool operator==(const JSON& a, const JSON& b) { return a.tree() == b.tree(); }

    /// The same value, shared by every copy made of it and written by copying its compact text, which is
    /// made here once: for a value that many others carry unchanged (the context of every event). A copy
    /// that is changed takes a tree of its own first.
    static JSON shared(JSON value);
    /// Writes the value with out: a shared one by copying its text, unless out lays its text out pretty.
    void encode(platform::JsonTextWriter& out) const;

private:
    static void logDecodeFailure(const KeyPath& keyPath, const platform::json::CodingError& error);
    template <class T>
    static std::optional<T> takeDirectly(const platform::JsonValue& value);
    template <class T>
    static std::optional<T> takeNumber(const platform::JsonValue& value);

    // A shared value's tree, its compact text and how deeply that nests.
    struct Shared {
        platform::JsonValue tree;
        std::string text;
        std::size_t depth = 0;
    };

    const platform::JsonValue& tree() const { return shared_ ? shared_->tree : value_; }
    // The tree, made the value's own first when it is shared, for a change.
    platform::JsonValue& ownTree();

    platform::JsonValue value_;  // null while the value is shared
    std::shared_ptr<const Shared> shared_;
};

/// Gives the new value of a member from its new key and its value.
using PlatformValueTransform = JSON::ValueTransform;

/// Builds a new dictionary whose keys are renamed through table, descending into nested dictionaries and
/// into the dictionaries directly inside lists; transform, when given, replaces every value that is not a
/// dictionary (a whole list included, after the dictionaries in it were mapped) given its new key.
///
/// When several entries end up under one key, one is kept by a fixed rule: an entry renamed by the table
/// wins over one that kept its key, and among entries of the same sort the one whose original key sorts
/// first wins.
ORBELAN_EXPORT PlatformDictionary mapTransform(const PlatformDictionary& dictionary, const JSON::KeyTable& table,
                                               const PlatformValueTransform& transform = nullptr);

/// The JSON text of an encodable value, compact or pretty; when encoding fails, the error's description.
template <JSONCodable T>
std::string toJSONString(const T& value, bool pretty = false);
/// The pretty JSON text of an encodable value.
template <JSONCodable T>
std::string prettyPrintJSON(const T& value) {
    return toJSONString(value, true);
}
/// The JSON text of an encodable value, or the encoding error; for storage that must not write error text.
template <JSONCodable T>
platform::Expected<std::string, platform::json::CodingError> checkedJSONString(const T& value, bool pretty = false) {
    return platform::json::encodeText(value, platform::JsonWriteOptions{pretty});
}

template <JSONCodable T>
std::string toJSONString(const T& value, bool pretty) {
    auto text = checkedJSONString(value, pretty);
    return text ? std::move(*text) : text.error().description();
}

}  // namespace orbelan

/// JSON is coded as one single value, so it can be a field of any model.
template <>
struct ORBELAN_EXPORT orbelan::platform::json::Codec<orbelan::JSON> {
    static void encode(CodingState& state, const orbelan::JSON& value, JsonTextWriter& out);
    static void decode(CodingState& state, JsonInput& in, orbelan::JSON& value);
};

/// A required JSON field holding null decodes as JSON null.
template <>
struct orbelan::platform::json::DecodesNull<orbelan::JSON> : std::true_type {};

namespace orbelan {

template <JSONCodable T>
platform::Expected<JSON, AnyError> JSON::fromEncodable(const T& value) {
    auto text = platform::json::encodeText(value);
    if (!text) return platform::Unexpected(AnyError(std::move(text).error()));
    // Only an object or a list reads back, as the platform reader takes no fragments.
    auto read = platform::readJson(*text);
    if (!read) return platform::Unexpected(AnyError(std::move(read).error()));
    return JSON(std::move(*read));
}

template <class T>
std::optional<T> JSON::takeNumber(const platform::JsonValue& value) {
    const auto decimal = value.ifNumber();
    if (!decimal) return std::nullopt;
    if constexpr (std::same_as<T, platform::Decimal>) {
        return *decimal;
    } else if constexpr (std::integral<T> && std::is_signed_v<T>) {
        const auto whole = decimal->toInt64();
        if (!whole || *whole < std::numeric_limits<T>::min() || *whole > std::numeric_limits<T>::max())
            return std::nullopt;
        return static_cast<T>(*whole);
    } else if constexpr (std::integral<T>) {
        const auto whole = decimal->toUInt64();
        if (!whole || *whole > std::numeric_limits<T>::max()) return std::nullopt;
        return static_cast<T>(*whole);
    } else if constexpr (std::same_as<T, float>) {
        // Held exactly when the nearest float reads back as the very same decimal.
        const auto narrow = decimal->toFloat();
        if (!narrow || platform::Decimal::fromFloat(*narrow) != *decimal) return std::nullopt;
        return *narrow;
    } else {
        const double wide = decimal->toDouble();
        if (platform::Decimal::fromDouble(wide) != *decimal) return std::nullopt;
        return static_cast<T>(wide);
    }
}

template <class T>
std::optional<T> JSON::takeDirectly(const platform::JsonValue& value) {
    if constexpr (std::same_as<T, bool>) {
        const bool* flag = value.ifBool();
        return flag ? std::optional<bool>(*flag) : std::nullopt;
    } else if constexpr (std::same_as<T, std::string>) {
        const auto text = value.ifString();
        return text ? std::optional<T>(std::string(*text)) : std::nullopt;
    } else if constexpr (std::same_as<T, platform::Decimal> || std::integral<T> || std::floating_point<T>) {
        return takeNumber<T>(value);
    } else if constexpr (requires {
                             typename T::value_type;
                             requires std::same_as<T, std::vector<typename T::value_type>>;
                         }) {
        const Array* list = value.ifArray();
        if (list == nullptr) return std::nullopt;
        T result;
        result.reserve(list->size());
        for (const platform::JsonValue& element : *list) {
            auto taken = takeDirectly<typename T::value_type>(element);
            if (!taken) return std::nullopt;
            result.push_back(std::move(*taken));
        }
        return result;
    } else if constexpr (requires {
                             typename T::mapped_type;
                             requires std::same_as<typename T::key_type, std::string>;
                         }) {
        const Object* object = value.ifObject();
        if (object == nullptr) return std::nullopt;
        T result;
        for (const auto& [key, member] : *object) {
            auto taken = takeDirectly<typename T::mapped_type>(member);
            if (!taken) return std::nullopt;
            result.emplace(key, std::move(*taken));
        }
        return result;
    } else {
        return std::nullopt;  // models and JSON come only from decoding an object
    }
}

template <JSONCodable T>
std::optional<T> JSON::value(const KeyPath& keyPath) const {
    const Object* object = ifObject();
    if (object == nullptr) return std::nullopt;
    const platform::JsonValue* found = valueForKeyPath(*object, keyPath);
    if (found == nullptr) return std::nullopt;
    if (found->ifObject() != nullptr) {
        if constexpr (std::same_as<T, JSON>) {
            return JSON(*found);
        } else {
            auto decoded = platform::json::decode<T>(*found);
            if (decoded) return std::move(*decoded);
            logDecodeFailure(keyPath, decoded.error());
        }
    }
    return takeDirectly<T>(*found);
}

template <class T>
void JSON::setValue(const std::optional<T>& value, const KeyPath& keyPath) {
    Object* object = ownTree().ifObject();
    if (object == nullptr) return;
    std::optional<JSON> converted;
    if (!value) {
        converted = JSON();
    } else if constexpr (std::is_constructible_v<PlatformValue, const T&>) {
        if (auto direct = fromPlatformValue(PlatformValue(*value))) converted = std::move(*direct);
    }
    if constexpr (JSONCodable<T>) {
        if (!converted) {
            if (auto encoded = fromEncodable(value)) converted = std::move(*encoded);
        }
    }
    if (!converted) return;
    orbelan::setValue(*object, std::move(*converted).jsonValue(), keyPath);
}

template <JSONCodable T>
std::optional<T> JSON::codableValue() const {
    if (!isObject()) return std::nullopt;
    auto decoded = platform::json::decode<T>(tree());
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

}  // namespace orbelan

#endif  // ORBELAN_CPP20
