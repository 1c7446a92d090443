#include "platform/json/JsonValue.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "platform/text/Normalization.h"

namespace orbelan::platform {
namespace {

using Member = JsonObject::value_type;

// A key as the sort sees it: plain ASCII keys order by their bytes, and their first eight bytes,
// read big-endian, decide most comparisons in one integer compare.
struct SortKey {
    std::uint64_t prefix;
    std::string_view text;
    bool ascii;
};

SortKey sortKeyOf(std::string_view text) {
    std::uint64_t word = 0;
    if (text.size() >= 8) {
        std::memcpy(&word, text.data(), 8);
    } else {
        for (std::size_t i = 0; i < text.size(); ++i) word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
    // A key of up to eight bytes is all in the word, so the word says whether it is ASCII.
    const bool ascii = text.size() <= 8 ? (word & 0x8080808080808080ULL) == 0 : isASCII(text);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return SortKey{word, text, ascii};
}

[[gnu::noinline]] int compareLongKeys(const SortKey& left, const SortKey& right) {
    if (left.ascii && right.ascii) return left.text.compare(right.text);
    return compareCanonically(left.text, right.text);
}

inline int compareKeys(const SortKey& left, const SortKey& right) {
    if (left.ascii && right.ascii && left.prefix != right.prefix) return left.prefix < right.prefix ? -1 : 1;
    return compareLongKeys(left, right);
}

// The order in which to take count keys, the i-th given by keyAt(i), so that they ascend, each key once
// (the last of equal keys). Gives false when they already ascend with no key twice.
template <class KeyAt>
bool orderKeys(std::size_t count, KeyAt keyAt, std::vector<std::uint32_t>& order) {
    thread_local std::vector<SortKey> keys;
    keys.resize(count);
    bool sorted = true;
    for (std::size_t i = 0; i < count; ++i) {
        keys[i] = sortKeyOf(keyAt(i));
        if (i > 0 && sorted) sorted = compareKeys(keys[i - 1], keys[i]) < 0;
    }
    if (sorted) return false;
    const auto compare = [&](std::uint32_t a, std::uint32_t b) { return compareKeys(keys[a], keys[b]); };
    order.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) order[i] = i;
    // Small objects: insertion sort, stable, so equal keys keep their order.
    if (count <= 32) {
        for (std::size_t i = 1; i < count; ++i) {
            const std::uint32_t moving = order[i];
            std::size_t j = i;
            while (j > 0 && compare(moving, order[j - 1]) < 0) {
                order[j] = order[j - 1];
                --j;
            }
            order[j] = moving;
        }
    } else {
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return compare(a, b) < 0; });
    }
    // Of a run of equal keys the last one stays.
    std::size_t out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 1 < count && compare(order[i], order[i + 1]) == 0) continue;
        order[out++] = order[i];
    }
    order.resize(out);
    return true;
}

bool orderMembers(const Member* members, std::size_t count, std::vector<std::uint32_t>& order) {
    return orderKeys(count, [members](std::size_t i) { return std::string_view(members[i].first); }, order);
}

}  // namespace

JsonObject::JsonObject(std::initializer_list<value_type> members) {
    members_.reserve(members.size());
    for (const value_type& member : members) emplace(member.first, member.second);
}

JsonObject JsonObject::fromUnsorted(std::vector<value_type> members) {
    thread_local std::vector<std::uint32_t> order;
    JsonObject object;
    if (!orderMembers(members.data(), members.size(), order)) {
        object.members_ = std::move(members);
        return object;
    }
    object.members_.reserve(order.size());
    for (std::uint32_t i : order) object.members_.push_back(std::move(members[i]));
    return object;
}

JsonObject JsonObject::fromUnsorted(value_type* members, std::size_t count) {
    thread_local std::vector<std::uint32_t> order;
    JsonObject object;
    if (!orderMembers(members, count, order)) {
        object.members_.assign(std::make_move_iterator(members), std::make_move_iterator(members + count));
        return object;
    }
    object.members_.reserve(order.size());
    for (std::uint32_t i : order) object.members_.push_back(std::move(members[i]));
    return object;
}

bool JsonObject::keyOrder(const std::string_view* keys, std::size_t count, std::vector<std::uint32_t>& order) {
    return orderKeys(count, [keys](std::size_t i) { return keys[i]; }, order);
}

JsonObject JsonObject::fromSorted(std::vector<value_type> members) {
    JsonObject object;
    object.members_ = std::move(members);
    return object;
}

JsonObject::iterator JsonObject::lowerBound(std::string_view key) {
    return std::lower_bound(members_.begin(), members_.end(), key,
                            [](const value_type& member, std::string_view k) { return compareCanonically(member.first, k) < 0; });
}

JsonObject::iterator JsonObject::find(std::string_view key) {
    auto it = lowerBound(key);
    if (it == members_.end() || compareCanonically(it->first, key) != 0) return members_.end();
    return it;
}

JsonValue& JsonObject::at(std::string_view key) {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("no member under the key");
    return it->second;
}

const JsonValue& JsonObject::at(std::string_view key) const { return const_cast<JsonObject*>(this)->at(key); }

JsonValue& JsonObject::operator[](std::string_view key) { return try_emplace(std::string(key), JsonValue()).first->second; }

std::pair<JsonObject::iterator, bool> JsonObject::insert_or_assign(std::string key, JsonValue value) {
    auto it = lowerBound(key);
    if (it != members_.end() && compareCanonically(it->first, key) == 0) {
        it->second = std::move(value);
        return {it, false};
    }
    return {members_.emplace(it, std::move(key), std::move(value)), true};
}

std::pair<JsonObject::iterator, bool> JsonObject::emplace(std::string key, JsonValue value) {
    return try_emplace(std::move(key), std::move(value));
}

std::pair<JsonObject::iterator, bool> JsonObject::try_emplace(std::string key, JsonValue value) {
    auto it = lowerBound(key);
    if (it != members_.end() && compareCanonically(it->first, key) == 0) return {it, false};
    return {members_.emplace(it, std::move(key), std::move(value)), true};
}

JsonObject::iterator JsonObject::emplace_hint(const_iterator hint, std::string key, JsonValue value) {
    if (hint == members_.end() && (members_.empty() || compareCanonically(members_.back().first, key) < 0)) {
        members_.emplace_back(std::move(key), std::move(value));
        return members_.end() - 1;
    }
    return try_emplace(std::move(key), std::move(value)).first;
}

std::size_t JsonObject::erase(std::string_view key) {
    auto it = find(key);
    if (it == members_.end()) return 0;
    members_.erase(it);
    return 1;
}

bool operator==(const JsonObject& a, const JsonObject& b) {
    if (a.size() != b.size()) return false;
    // Both are sorted by the same order with unique keys, so equal objects line up member by member.
    for (std::size_t i = 0; i < a.members_.size(); ++i) {
        const Member& left = a.members_[i];
        const Member& right = b.members_[i];
        if (compareCanonically(left.first, right.first) != 0 || !(left.second == right.second)) return false;
    }
    return true;
}

JsonValue::JsonValue(const JsonValue& other) : kind_(other.kind_) {
    switch (kind_) {
        case Kind::null: break;
        case Kind::boolean: boolean_ = other.boolean_; break;
        case Kind::number: new (&number_) Decimal(other.number_); break;
        case Kind::string: new (&text_) std::string(other.text_); break;
        case Kind::array: new (&array_) Array(other.array_); break;
        case Kind::object: new (&object_) JsonObject(other.object_); break;
    }
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) {
        JsonValue copy(other);  // copied before this is released, as other may live inside this
        *this = std::move(copy);
    }
    return *this;
}

void JsonValue::release() noexcept {
    switch (kind_) {
        case Kind::string: text_.~basic_string(); break;
        case Kind::array: array_.~Array(); break;
        case Kind::object: object_.~JsonObject(); break;
        default: break;
    }
}

const JsonValue* JsonValue::find(std::string_view key) const {
    const Object* object = ifObject();
    if (object == nullptr) return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &it->second;
}

JsonValue* JsonValue::find(std::string_view key) {
    Object* object = ifObject();
    if (object == nullptr) return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &it->second;
}

const char* JsonValue::describe(Kind kind) {
    switch (kind) {
        case Kind::null: return "null";
        case Kind::boolean: return "a Boolean";
        case Kind::number: return "a number";
        case Kind::string: return "a text";
        case Kind::array: return "an array";
        case Kind::object: return "an object";
    }
    return "a value";
}

bool operator==(const JsonValue& a, const JsonValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case JsonValue::Kind::null: return true;
        case JsonValue::Kind::boolean: return *a.ifBool() == *b.ifBool();
        case JsonValue::Kind::number: return *a.ifNumber() == *b.ifNumber();
        case JsonValue::Kind::string: return isCanonicallyEquivalent(*a.ifString(), *b.ifString());
        case JsonValue::Kind::array: return *a.ifArray() == *b.ifArray();
        case JsonValue::Kind::object: return *a.ifObject() == *b.ifObject();
    }
    return false;
}

}  // namespace orbelan::platform
