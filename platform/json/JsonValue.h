#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Export.h"
#include "platform/json/Decimal.h"

namespace orbelan::platform {

class JsonValue;
struct JsonMember;
class JsonArena;

namespace jsontree {
struct Nodes;

// The sixteen bytes every value, key, list and object is made of. Every case starts with the kind and
// the flags, so both can be read whichever case is stored.
struct Head {
    std::uint8_t kind;
    std::uint8_t flags;
};
struct InlineText {
    std::uint8_t kind;
    std::uint8_t flags;
    std::uint8_t length;
    char bytes[13];
};
struct Pointer {  // a longer text, a number beyond 64 bits of mantissa, a list or an object
    std::uint8_t kind;
    std::uint8_t flags;
    std::uint16_t spare;
    std::uint32_t size;
    void* data;
};
struct SmallNumber {
    std::uint8_t kind;
    std::uint8_t flags;
    std::int16_t exponent;
    std::uint32_t spare;
    std::uint64_t mantissa;
};
struct Boolean {
    std::uint8_t kind;
    std::uint8_t flags;
    bool value;
};
union Rep {
    Head head;
    InlineText text;
    Pointer pointer;
    SmallNumber number;
    Boolean boolean;
};
static_assert(sizeof(Rep) == 16);

// A read document keeps its lists, objects and longer texts in blocks that its root owns, so that it is
// built without an allocation per container and released without freeing node by node.
enum Flag : std::uint8_t {
    kInline = 1,     // the text or number is held in the sixteen bytes themselves
    kBorrowed = 2,   // the payload lies in a document's blocks; the node never frees it
    kResident = 4,   // the payload, or something under it, lies in blocks this node does not own
    kOwner = 8,      // owns the blocks of its document (the root of a read document)
    kNegative = 16,  // the sign of an inline number
    kPlaced = 32,    // lies in a document's blocks: an edit of it is noted, for the document's release
};

constexpr std::uint8_t kNull = 0, kBoolean = 1, kNumber = 2, kString = 3, kArray = 4, kObject = 5;

inline Rep emptyRep(std::uint8_t kind, std::uint8_t flags = 0) {
    Rep rep;
    rep.pointer = Pointer{kind, flags, 0, 0, nullptr};
    return rep;
}

// Frees what the node owns, the nodes under it included; the node is left as it was.
ORBELAN_EXPORT void release(Rep& rep) noexcept;
// Whether release has anything to do: containers always look at their elements.
inline bool holdsMemory(const Rep& rep) {
    return rep.head.kind >= kArray || (rep.head.kind >= kNumber && !(rep.head.flags & (kInline | kBorrowed)));
}
// release for a node going away; most hold nothing (short texts, numbers, what a move left), and those cost
// no call.
inline void releaseIfHolding(Rep& rep) noexcept {
    if (holdsMemory(rep)) release(rep);
}
// A deep copy of in into out (which holds nothing) that owns all its memory.
ORBELAN_EXPORT void copyInto(Rep& out, const Rep& in);
// take for a node that lies in a document's blocks or holds memory of one.
ORBELAN_EXPORT void takePlaced(Rep& out, Rep& in, std::uint8_t emptyKind);
// Moves in into out (which holds nothing), leaving in as empty: a node whose payload lies in blocks that it
// does not own is copied, since the document owning them may go first. A node of its own moves inline.
inline void take(Rep& out, Rep& in, std::uint8_t emptyKind) {
    if (in.head.flags & (kResident | kPlaced)) return takePlaced(out, in, emptyKind);
    out = in;
    in = emptyRep(emptyKind);
}
ORBELAN_EXPORT void setText(Rep& rep, std::string_view text);
inline std::string_view textOf(const Rep& rep) {
    if (rep.head.flags & kInline) return std::string_view(rep.text.bytes, rep.text.length);
    return std::string_view(static_cast<const char*>(rep.pointer.data), rep.pointer.size);
}

}  // namespace jsontree

/// An object member's key: a text, held in the key itself when short.
class ORBELAN_EXPORT JsonKey {
public:
    JsonKey() { rep_.text = jsontree::InlineText{jsontree::kString, jsontree::kInline, 0, {}}; }
    JsonKey(std::string_view text) { jsontree::setText(rep_, text); }
    JsonKey(const std::string& text) : JsonKey(std::string_view(text)) {}
    JsonKey(const char* text) : JsonKey(std::string_view(text)) {}
    JsonKey(const JsonKey& other) { jsontree::copyInto(rep_, other.rep_); }
    JsonKey(JsonKey&& other) noexcept { jsontree::take(rep_, other.rep_, jsontree::kString); }
    JsonKey& operator=(const JsonKey& other) { return *this = JsonKey(other); }
    JsonKey& operator=(JsonKey&& other) noexcept;
    ~JsonKey() { jsontree::releaseIfHolding(rep_); }

    /// The text.
    std::string_view view() const { return jsontree::textOf(rep_); }
    operator std::string_view() const { return view(); }
    /// The text as a string of its own.
    std::string str() const { return std::string(view()); }
    const char* data() const { return view().data(); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }

    /// Byte-for-byte equality (the object compares keys as texts).
    friend bool operator==(const JsonKey& a, std::string_view b) { return a.view() == b; }
    friend auto operator<=>(const JsonKey& a, std::string_view b) { return a.view() <=> b; }

private:
    friend struct jsontree::Nodes;
    // Takes over the bytes of a key being moved within its object's memory.
    explicit JsonKey(const jsontree::Rep& rep) noexcept : rep_(rep) {}
    jsontree::Rep rep_;
};

/// The elements of a JSON list, in order.
class ORBELAN_EXPORT JsonArray {
public:
    using value_type = JsonValue;
    using iterator = JsonValue*;
    using const_iterator = const JsonValue*;
    using size_type = std::size_t;
    using reference = JsonValue&;
    using const_reference = const JsonValue&;

    JsonArray() : rep_(jsontree::emptyRep(jsontree::kArray)) {}
    JsonArray(std::initializer_list<JsonValue> elements);
    /// The elements from first to last.
    template <std::input_iterator It>
    JsonArray(It first, It last) : JsonArray() {
        if constexpr (std::forward_iterator<It>) reserve(static_cast<std::size_t>(std::distance(first, last)));
        for (; first != last; ++first) emplace_back(*first);
    }
    JsonArray(const JsonArray& other) { jsontree::copyInto(rep_, other.rep_); }
    JsonArray(JsonArray&& other) noexcept { jsontree::take(rep_, other.rep_, jsontree::kArray); }
    JsonArray& operator=(const JsonArray& other) { return *this = JsonArray(other); }
    JsonArray& operator=(JsonArray&& other) noexcept;
    ~JsonArray() { jsontree::releaseIfHolding(rep_); }

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    JsonValue* data();
    const JsonValue* data() const;
    std::size_t size() const { return rep_.pointer.size; }
    bool empty() const { return size() == 0; }
    JsonValue& operator[](std::size_t index);
    const JsonValue& operator[](std::size_t index) const;
    /// The element at index; throws std::out_of_range past the end.
    JsonValue& at(std::size_t index);
    const JsonValue& at(std::size_t index) const;
    JsonValue& front() { return (*this)[0]; }
    const JsonValue& front() const { return (*this)[0]; }
    JsonValue& back() { return (*this)[size() - 1]; }
    const JsonValue& back() const { return (*this)[size() - 1]; }

    void reserve(std::size_t count);
    void clear();
    void push_back(JsonValue value);
    template <class... Args>
    JsonValue& emplace_back(Args&&... args);
    void pop_back();
    /// Inserts value before position; gives where it now is.
    iterator insert(const_iterator position, JsonValue value);
    iterator erase(const_iterator position);
    iterator erase(const_iterator first, const_iterator last);
    /// Grows with nulls or shrinks to count elements.
    void resize(std::size_t count);

    friend ORBELAN_EXPORT bool operator==(const JsonArray& a, const JsonArray& b);

private:
    friend class JsonValue;
    friend struct jsontree::Nodes;
    // A free place at the end, the elements first moved into memory of the list's own when they lie in a
    // document's blocks or fill what it has.
    JsonValue* grow();
    jsontree::Rep rep_;
};

/// The members of a JSON object: one flat array of key and value, sorted by key, keys unique. Keys
/// are compared as texts, so canonically equivalent keys ("é" composed or decomposed) are one key;
/// plain ASCII keys compare byte by byte. Lookups are binary searches.
class ORBELAN_EXPORT JsonObject {
public:
    using key_type = JsonKey;
    using mapped_type = JsonValue;
    using value_type = JsonMember;
    using iterator = JsonMember*;
    using const_iterator = const JsonMember*;
    using size_type = std::size_t;

    JsonObject() : rep_(jsontree::emptyRep(jsontree::kObject)) {}
    /// The members given; when a key comes twice the first one stays, as in a map.
    JsonObject(std::initializer_list<JsonMember> members);
    JsonObject(const JsonObject& other) { jsontree::copyInto(rep_, other.rep_); }
    JsonObject(JsonObject&& other) noexcept { jsontree::take(rep_, other.rep_, jsontree::kObject); }
    JsonObject& operator=(const JsonObject& other) { return *this = JsonObject(other); }
    JsonObject& operator=(JsonObject&& other) noexcept;
    ~JsonObject() { jsontree::releaseIfHolding(rep_); }

    /// Takes members in any order; when a key comes more than once, the last one stays.
    static JsonObject fromUnsorted(std::vector<JsonMember> members);
    /// The same for count members moved out of members.
    static JsonObject fromUnsorted(JsonMember* members, std::size_t count);
    /// The order in which to take count keys so that they ascend as members do, each key once (the last
    /// of equal keys); false, with order untouched, when they already ascend with no key twice.
    static bool keyOrder(const std::string_view* keys, std::size_t count, std::vector<std::uint32_t>& order);

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    std::size_t size() const { return rep_.pointer.size; }
    bool empty() const { return size() == 0; }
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
    std::pair<iterator, bool> insert_or_assign(std::string_view key, JsonValue value);
    /// Stores value under key only when the key is new.
    std::pair<iterator, bool> emplace(std::string_view key, JsonValue value);
    std::pair<iterator, bool> try_emplace(std::string_view key, JsonValue value);
    /// emplace, fast when key sorts after every key already held and hint is end().
    iterator emplace_hint(const_iterator hint, std::string_view key, JsonValue value);

    /// Removes the member under key; gives how many were removed (0 or 1).
    std::size_t erase(std::string_view key);
    iterator erase(const_iterator position);

    friend ORBELAN_EXPORT bool operator==(const JsonObject& a, const JsonObject& b);

private:
    friend class JsonValue;
    friend struct jsontree::Nodes;
    // The first member whose key does not sort before key.
    iterator lowerBound(std::string_view key);
    // Puts a member with key and value before position, in memory of the object's own.
    iterator insertAt(std::size_t position, std::string_view key, JsonValue&& value);
    jsontree::Rep rep_;
};

/// A parsed or built JSON document node: null, Boolean, decimal number, text, array or object.
/// Booleans and numbers are distinct kinds; object keys are unique and kept in sorted order,
/// which makes written output deterministic.
class ORBELAN_EXPORT JsonValue {
public:
    using Array = JsonArray;
    using Object = JsonObject;
    enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

    /// null.
    JsonValue() noexcept : rep_(jsontree::emptyRep(jsontree::kNull)) {}
    JsonValue(std::nullptr_t) noexcept : JsonValue() {}
    /// A Boolean; only a real bool converts, so pointers and integers never become Booleans.
    template <std::same_as<bool> B>
    JsonValue(B value) noexcept {
        rep_.boolean = jsontree::Boolean{jsontree::kBoolean, 0, value};
    }
    /// A number from any integer type.
    template <std::integral I>
    requires(!std::same_as<I, bool>) JsonValue(I value)
    noexcept
        : JsonValue(std::is_signed_v<I> ? Decimal::fromInt64(static_cast<std::int64_t>(value))
                                        : Decimal::fromUInt64(static_cast<std::uint64_t>(value))) {}
    JsonValue(Decimal value);
    JsonValue(std::string_view value) { jsontree::setText(rep_, value); }
    JsonValue(const std::string& value) : JsonValue(std::string_view(value)) {}
    JsonValue(const char* value) : JsonValue(std::string_view(value)) {}
    JsonValue(Array value) noexcept { jsontree::take(rep_, value.rep_, jsontree::kArray); }
    JsonValue(Object value) noexcept { jsontree::take(rep_, value.rep_, jsontree::kObject); }

    JsonValue(const JsonValue& other) { jsontree::copyInto(rep_, other.rep_); }
    JsonValue(JsonValue&& other) noexcept { jsontree::take(rep_, other.rep_, jsontree::kNull); }
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue() { jsontree::releaseIfHolding(rep_); }

    Kind kind() const { return static_cast<Kind>(rep_.head.kind); }
    bool isNull() const { return kind() == Kind::null; }

    /// The payload when the value is of that kind, else nullptr or nothing.
    const bool* ifBool() const { return kind() == Kind::boolean ? &rep_.boolean.value : nullptr; }
    std::optional<Decimal> ifNumber() const;
    std::optional<std::string_view> ifString() const {
        if (kind() != Kind::string) return std::nullopt;
        return jsontree::textOf(rep_);
    }
    const Array* ifArray() const { return kind() == Kind::array ? &array_ : nullptr; }
    Array* ifArray() { return kind() == Kind::array ? &array_ : nullptr; }
    const Object* ifObject() const { return kind() == Kind::object ? &object_ : nullptr; }
    Object* ifObject() { return kind() == Kind::object ? &object_ : nullptr; }

    /// The member under key of an object, or nullptr (also when this is not an object).
    const JsonValue* find(std::string_view key) const;
    JsonValue* find(std::string_view key);

    /// A short name of the kind for error messages ("a number", "an object", …).
    static const char* describe(Kind kind);

    /// Same kind and equal payloads: numbers by value (1.0 equals 1), texts and keys under Unicode
    /// canonical equivalence, arrays in order, objects member by member.
    friend ORBELAN_EXPORT bool operator==(const JsonValue& a, const JsonValue& b);

private:
    friend class JsonArray;
    friend class JsonObject;
    friend struct jsontree::Nodes;
    // Takes over the bytes of a node being moved within its container's memory.
    explicit JsonValue(const jsontree::Rep& rep) noexcept : rep_(rep) {}

    // The list and object views share the node's sixteen bytes.
    union {
        jsontree::Rep rep_;
        Array array_;
        Object object_;
    };
};

/// One member of an object.
struct JsonMember {
    JsonKey first;
    JsonValue second;
};

static_assert(sizeof(JsonValue) == 16 && sizeof(JsonMember) == 32);

inline JsonValue* JsonArray::data() { return static_cast<JsonValue*>(rep_.pointer.data); }
inline const JsonValue* JsonArray::data() const { return static_cast<const JsonValue*>(rep_.pointer.data); }
inline JsonArray::iterator JsonArray::begin() { return data(); }
inline JsonArray::iterator JsonArray::end() { return data() + size(); }
inline JsonArray::const_iterator JsonArray::begin() const { return data(); }
inline JsonArray::const_iterator JsonArray::end() const { return data() + size(); }
inline JsonValue& JsonArray::operator[](std::size_t index) { return data()[index]; }
inline const JsonValue& JsonArray::operator[](std::size_t index) const { return data()[index]; }
template <class... Args>
JsonValue& JsonArray::emplace_back(Args&&... args) {
    JsonValue value(std::forward<Args>(args)...);  // before growing: args may name an element
    JsonValue* place = ::new (static_cast<void*>(grow())) JsonValue(std::move(value));
    ++rep_.pointer.size;
    return *place;
}

inline JsonObject::iterator JsonObject::begin() { return static_cast<JsonMember*>(rep_.pointer.data); }
inline JsonObject::iterator JsonObject::end() { return begin() + size(); }
inline JsonObject::const_iterator JsonObject::begin() const {
    return static_cast<const JsonMember*>(rep_.pointer.data);
}
inline JsonObject::const_iterator JsonObject::end() const { return begin() + size(); }
inline JsonObject::const_iterator JsonObject::find(std::string_view key) const {
    return const_cast<JsonObject*>(this)->find(key);
}
inline bool JsonObject::contains(std::string_view key) const { return find(key) != end(); }

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
