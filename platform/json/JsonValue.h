#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Export.h"
#include "platform/json/Decimal.h"

namespace orbelan::platform {

class JsonValue;

/// The members of a JSON object: one flat vector of key and value, sorted by key, keys unique. Keys
/// are compared as texts, so canonically equivalent keys ("é" composed or decomposed) are one key;
/// plain ASCII keys compare byte by byte. Lookups are binary searches.
class ORBELAN_EXPORT JsonObject {
public:
    using key_type = std::string;
    using mapped_type = JsonValue;
    using value_type = std::pair<std::string, JsonValue>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;
    using size_type = std::size_t;

    JsonObject() = default;
    /// The members given; when a key comes twice the first one stays, as in a map.
    JsonObject(std::initializer_list<value_type> members);

    /// Takes members in any order; when a key comes more than once, the last one stays.
    static JsonObject fromUnsorted(std::vector<value_type> members);
    /// The same for count members moved out of members, which are left empty.
    static JsonObject fromUnsorted(value_type* members, std::size_t count);
    /// The order in which to take count keys so that they ascend as members do, each key once (the last
    /// of equal keys); false, with order untouched, when they already ascend with no key twice.
    static bool keyOrder(const std::string_view* keys, std::size_t count, std::vector<std::uint32_t>& order);
    /// Takes members whose keys already ascend with no key twice (as keyOrder arranges them) as they are.
    static JsonObject fromSorted(std::vector<value_type> members);

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    std::size_t size() const;
    bool empty() const;
    void clear();
    void reserve(std::size_t count);

    /// The member under key, or end().
    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    bool contains(std::string_view key) const;
    std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
    /// The value under key; throws std::out_of_range when it is missing.
    JsonValue& at(std::string_view key);
    const JsonValue& at(std::string_view key) const;
    /// The value under key, made null first when missing.
    JsonValue& operator[](std::string_view key);

    /// Stores value under key, replacing what was there; true when the key is new.
    std::pair<iterator, bool> insert_or_assign(std::string key, JsonValue value);
    /// Stores value under key only when the key is new.
    std::pair<iterator, bool> emplace(std::string key, JsonValue value);
    std::pair<iterator, bool> try_emplace(std::string key, JsonValue value);
    /// emplace, fast when key sorts after every key already held and hint is end().
    iterator emplace_hint(const_iterator hint, std::string key, JsonValue value);

    /// Removes the member under key; gives how many were removed (0 or 1).
    std::size_t erase(std::string_view key);
    iterator erase(const_iterator position);

    friend bool operator==(const JsonObject& a, const JsonObject& b);

private:
    // The first member whose key does not sort before key.
    iterator lowerBound(std::string_view key);

    std::vector<value_type> members_;
};

/// A parsed or built JSON document node: null, Boolean, decimal number, text, array or object.
/// Booleans and numbers are distinct kinds; object keys are unique and kept in sorted order,
/// which makes written output deterministic.
class ORBELAN_EXPORT JsonValue {
public:
    using Array = std::vector<JsonValue>;
    using Object = JsonObject;
    enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

    /// null.
    JsonValue() noexcept {}
    JsonValue(std::nullptr_t) noexcept {}
    /// A Boolean; only a real bool converts, so pointers and integers never become Booleans.
    template <std::same_as<bool> B>
    JsonValue(B value) noexcept : boolean_(value), kind_(Kind::boolean) {}
    /// A number from any integer type.
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    JsonValue(I value) noexcept
        : number_(std::is_signed_v<I> ? Decimal::fromInt64(static_cast<std::int64_t>(value))
                                      : Decimal::fromUInt64(static_cast<std::uint64_t>(value))),
          kind_(Kind::number) {}
    JsonValue(Decimal value) noexcept : number_(value), kind_(Kind::number) {}
    JsonValue(std::string value) noexcept : text_(std::move(value)), kind_(Kind::string) {}
    JsonValue(std::string_view value) : text_(value), kind_(Kind::string) {}
    JsonValue(const char* value) : text_(value), kind_(Kind::string) {}
    JsonValue(Array value) noexcept : array_(std::move(value)), kind_(Kind::array) {}
    JsonValue(Object value) noexcept;

    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept { adopt(other); }
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept {
        if (this == &other) return *this;
        if (kind_ < Kind::string) {
            adopt(other);
        } else {
            JsonValue taken(std::move(other));  // other may live inside this payload
            release();
            adopt(taken);
        }
        return *this;
    }
    // Leaves need no clean-up; only texts and containers own memory.
    ~JsonValue() {
        if (kind_ >= Kind::string) release();
    }

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::null; }

    /// The payload when the value is of that kind, else nullptr.
    const bool* ifBool() const { return kind_ == Kind::boolean ? &boolean_ : nullptr; }
    const Decimal* ifNumber() const { return kind_ == Kind::number ? &number_ : nullptr; }
    const std::string* ifString() const { return kind_ == Kind::string ? &text_ : nullptr; }
    std::string* ifString() { return kind_ == Kind::string ? &text_ : nullptr; }
    const Array* ifArray() const { return kind_ == Kind::array ? &array_ : nullptr; }
    Array* ifArray() { return kind_ == Kind::array ? &array_ : nullptr; }
    const Object* ifObject() const { return kind_ == Kind::object ? &object_ : nullptr; }
    Object* ifObject() { return kind_ == Kind::object ? &object_ : nullptr; }

    /// The member under key of an object, or nullptr (also when this is not an object).
    const JsonValue* find(std::string_view key) const;
    JsonValue* find(std::string_view key);

    /// A short name of the kind for error messages ("a number", "an object", …).
    static const char* describe(Kind kind);

    /// Same kind and equal payloads: numbers by value (1.0 equals 1), texts and keys under Unicode
    /// canonical equivalence, arrays in order, objects member by member.
    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    // Destroys a text or container payload; the kind is left as it was.
    void release() noexcept;
    // Takes other's payload, leaving other null; this holds no payload.
    void adopt(JsonValue& other) noexcept;

    union {
        bool boolean_;
        Decimal number_;
        std::string text_;
        Array array_;
        JsonObject object_;
    };
    Kind kind_ = Kind::null;
};

inline JsonObject::iterator JsonObject::begin() { return members_.begin(); }
inline JsonObject::iterator JsonObject::end() { return members_.end(); }
inline JsonObject::const_iterator JsonObject::begin() const { return members_.begin(); }
inline JsonObject::const_iterator JsonObject::end() const { return members_.end(); }
inline std::size_t JsonObject::size() const { return members_.size(); }
inline bool JsonObject::empty() const { return members_.empty(); }
inline void JsonObject::clear() { members_.clear(); }
inline void JsonObject::reserve(std::size_t count) { members_.reserve(count); }
inline JsonObject::const_iterator JsonObject::find(std::string_view key) const {
    return const_cast<JsonObject*>(this)->find(key);
}
inline bool JsonObject::contains(std::string_view key) const { return find(key) != end(); }
inline JsonObject::iterator JsonObject::erase(const_iterator position) { return members_.erase(position); }

inline JsonValue::JsonValue(Object value) noexcept : object_(std::move(value)), kind_(Kind::object) {}

inline void JsonValue::adopt(JsonValue& other) noexcept {
    switch (other.kind_) {
        case Kind::null: break;
        case Kind::boolean: boolean_ = other.boolean_; break;
        case Kind::number: new (&number_) Decimal(other.number_); break;
        case Kind::string: new (&text_) std::string(std::move(other.text_)); other.text_.~basic_string(); break;
        case Kind::array: new (&array_) Array(std::move(other.array_)); other.array_.~Array(); break;
        case Kind::object: new (&object_) JsonObject(std::move(other.object_)); other.object_.~JsonObject(); break;
    }
    kind_ = other.kind_;
    other.kind_ = Kind::null;
}

}  // namespace orbelan::platform
