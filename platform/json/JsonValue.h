#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Export.h"
#include "platform/json/Decimal.h"

namespace orbelan::platform {

/// A parsed or built JSON document node: null, Boolean, decimal number, text, array or object.
/// Booleans and numbers are distinct kinds; object keys are unique and kept in sorted order,
/// which makes written output deterministic.
class ORBELAN_EXPORT JsonValue {
public:
    using Array = std::vector<JsonValue>;
    using Object = std::map<std::string, JsonValue, std::less<>>;
    enum class Kind { null, boolean, number, string, array, object };

    /// null.
    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    /// A Boolean; only a real bool converts, so pointers and integers never become Booleans.
    template <std::same_as<bool> B>
    JsonValue(B value) : storage_(value) {}
    /// A number from any integer type.
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    JsonValue(I value)
        : storage_(std::is_signed_v<I> ? Decimal::fromInt64(static_cast<std::int64_t>(value))
                                       : Decimal::fromUInt64(static_cast<std::uint64_t>(value))) {}
    JsonValue(Decimal value) : storage_(value) {}
    JsonValue(std::string value) : storage_(std::move(value)) {}
    JsonValue(std::string_view value) : storage_(std::string(value)) {}
    JsonValue(const char* value) : storage_(std::string(value)) {}
    JsonValue(Array value) : storage_(std::move(value)) {}
    JsonValue(Object value) : storage_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    /// The payload when the value is of that kind, else nullptr.
    const bool* ifBool() const { return std::get_if<bool>(&storage_); }
    const Decimal* ifNumber() const { return std::get_if<Decimal>(&storage_); }
    const std::string* ifString() const { return std::get_if<std::string>(&storage_); }
    std::string* ifString() { return std::get_if<std::string>(&storage_); }
    const Array* ifArray() const { return std::get_if<Array>(&storage_); }
    Array* ifArray() { return std::get_if<Array>(&storage_); }
    const Object* ifObject() const { return std::get_if<Object>(&storage_); }
    Object* ifObject() { return std::get_if<Object>(&storage_); }

    /// The member under key of an object, or nullptr (also when this is not an object).
    const JsonValue* find(std::string_view key) const;
    JsonValue* find(std::string_view key);

    /// A short name of the kind for error messages ("a number", "an object", …).
    static const char* describe(Kind kind);

    friend bool operator==(const JsonValue& a, const JsonValue& b) = default;

private:
    std::variant<std::monostate, bool, Decimal, std::string, Array, Object> storage_;
};

}  // namespace orbelan::platform
