/*
 * Keeps each JSON value in a small tagged node and looks after the memory behind it. Short texts
 * and small numbers sit inside the node; longer texts, larger numbers and containers point to
 * memory that either belongs to the node or lies in the blocks of a document that was read, and
 * flags in the node tell which. Copies get memory of their own, moves hand the memory over and
 * leave an empty node, and a container lying in a document's blocks gets its own block when it has
 * to grow. Objects are arrays of members kept in ascending key order without duplicates, which
 * lookup, insertion and comparison rely on.
 */
#include "platform/json/JsonValue.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "platform/json/JsonArena.h"
#include "platform/json/JsonBlock.h"
#include "platform/text/Normalization.h"

namespace orbelan::platform {
namespace jsontree {
namespace {

// Frees a container's block when the node owns it, and the document's arena when the node owns that.
void releaseBlock(Rep& rep) noexcept {
    // An empty container may have no block, and so no header to read.
    if (rep.pointer.data == nullptr) return;
    BlockHeader* header = headerOf(rep.pointer.data);
    // The arena pointer is read before the header is freed, and the arena is destroyed last,
    // because a borrowed block's header may lie in the arena's own memory.
    JsonArena* arena = (rep.head.flags & kOwner) ? header->arena : nullptr;
    if (!(rep.head.flags & kBorrowed)) std::free(header);
    if (arena != nullptr) JsonArena::destroy(arena);
}

// Whether rep is the root of a read document none of whose nodes holds memory of its own.
inline bool unedited(const Rep& rep) {
    // The arena is reached through the block's header, so a root without a block fails the test
    // before headerOf is called and takes the ordinary path in release.
    return (rep.head.flags & kOwner) && rep.pointer.data != nullptr && headerOf(rep.pointer.data)->arena->unedited();
}

}  // namespace

// Allocates one piece of memory holding the header followed by room for capacity elements, and
// returns the address just past the header, from which headerOf finds its way back. The slots are
// raw: callers construct the elements and count them in the node. Capacity is held to 32 bits, the
// width in which sizes are counted.
void* allocateOwnBlock(std::size_t capacity, std::size_t elementSize, JsonArena* arena) {
    if (capacity > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("JSON container too large");
    auto* header = static_cast<BlockHeader*>(allocateJsonBytes(sizeof(BlockHeader) + capacity * elementSize));
    header->arena = arena;
    header->capacity = capacity;
    return header + 1;
}

// Frees what the node holds, children before the block they lie in. The node itself is not reset,
// so a caller must overwrite or abandon it afterwards. Its flags stay readable, which moveAssign
// and the clear methods use to keep kPlaced.
void release(Rep& rep) noexcept {
    if (unedited(rep)) {  // a read document that holds no memory but its blocks
        releaseBlock(rep);
        return;
    }
    const std::uint8_t flags = rep.head.flags;
    switch (rep.head.kind) {
        case kString:
            // An inline text lies in the node and a borrowed one in the document, so only a text
            // with its own allocation is freed.
            if (!(flags & (kInline | kBorrowed))) std::free(rep.pointer.data);
            break;
        case kNumber:
            if (!(flags & (kInline | kBorrowed))) delete static_cast<Decimal*>(rep.pointer.data);
            break;
        case kArray: {
            auto* elements = static_cast<JsonValue*>(rep.pointer.data);
            for (std::uint32_t i = 0; i < rep.pointer.size; ++i) {
                Rep& element = Nodes::rep(elements[i]);
                // Recursion goes one call deeper per level of nesting and passes by children that
                // have nothing to free.
                if (holdsMemory(element)) release(element);
            }
            releaseBlock(rep);
            break;
        }
        case kObject: {
            auto* members = static_cast<JsonMember*>(rep.pointer.data);
            for (std::uint32_t i = 0; i < rep.pointer.size; ++i) {
                Rep& key = Nodes::rep(members[i].first);
                // A key is a text, so it is freed here directly by the same test as kString above.
                if (!(key.head.flags & (kInline | kBorrowed))) std::free(key.pointer.data);
                Rep& value = Nodes::rep(members[i].second);
                if (holdsMemory(value)) release(value);
            }
            releaseBlock(rep);
            break;
        }
        default: break;
    }
}

namespace {

// A deep copy of the elements of the list or object in into out, which holds nothing.
template <class Element>
void copyElements(Rep& out, const Rep& in, std::uint8_t kind) {
    // The node is made a valid empty container first, so release can be called on it at any point
    // of the copying. An empty source stops here without allocating a block.
    out = emptyRep(kind);
    const std::uint32_t count = in.pointer.size;
    if (count == 0) return;
    auto* from = static_cast<const Element*>(in.pointer.data);
    // The block has room for exactly count elements and a null arena, since the copy depends on no
    // document.
    auto* to = static_cast<Element*>(allocateOwnBlock(count, sizeof(Element), nullptr));
    out.pointer.data = to;
    // Counted as they are made, so that a failed copy releases what it made.
    try {
        for (std::uint32_t i = 0; i < count; ++i) {
            new (&to[i]) Element(from[i]);
            ++out.pointer.size;
        }
    } catch (...) {
        release(out);
        throw;
    }
}

}  // namespace

// Makes out an independent copy of in. The old content of out is overwritten without being
// released, so out must hold nothing when this is called.
void copyInto(Rep& out, const Rep& in) {
    switch (in.head.kind) {
        case kString:
            if (in.head.flags & kInline) {  // the bytes are in the node: a copy of the node is a copy of the text
                out = in;
                // Only kInline is kept: flags such as kPlaced describe the source node's position
                // and memory, which the copy does not share.
                out.head.flags = kInline;
                return;
            }
            // A text outside the node is copied into memory of the new node, also when the source
            // only borrows it from a document.
            setText(out, textOf(in));
            return;
        case kNumber:
            if (in.head.flags & kInline) {
                out = in;
                // The sign of an inline number lives in the flags, so kNegative has to survive the
                // copy together with kInline.
                out.head.flags &= kInline | kNegative;
            } else {
                out.pointer = Pointer{kNumber, 0, 0, 0, new Decimal(*static_cast<const Decimal*>(in.pointer.data))};
            }
            return;
        case kArray: return copyElements<JsonValue>(out, in, kArray);
        case kObject: return copyElements<JsonMember>(out, in, kObject);
        default:
            out = in;
            out.head.flags = 0;
            return;
    }
}

// Moves the payload of in to out and leaves in as an empty node of emptyKind. Like copyInto, it
// overwrites out without releasing it.
void takePlaced(Rep& out, Rep& in, std::uint8_t emptyKind) {
    const std::uint8_t placed = in.head.flags & kPlaced;
    if (in.head.flags & kResident) {
        // Its memory belongs to a document that may be gone before it: it leaves as a copy.
        copyInto(out, in);
        release(in);
    } else {
        out = in;
        // The payload is handed over by a plain copy of the node. Resetting in below is what keeps
        // two nodes from freeing the same memory.
        out.head.flags &= ~kPlaced;
    }
    in = emptyRep(emptyKind);
    in.head.flags = placed;  // where a node lies stays with it
}

// Stores a copy of text in rep, inside the node when it fits. The old content of rep is not
// released, and text must not point into rep's own bytes, as the inline case clears them before
// copying.
void setText(Rep& rep, std::string_view text) {
    if (text.size() <= sizeof rep.text.bytes) {
        rep.text = InlineText{kString, kInline, static_cast<std::uint8_t>(text.size()), {}};
        // An empty view may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (!text.empty()) std::memcpy(rep.text.bytes, text.data(), text.size());
        return;
    }
    // The node keeps the length in 32 bits, so a longer text is refused rather than cut short.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("JSON text too long");
    void* bytes = allocateJsonBytes(text.size());
    std::memcpy(bytes, text.data(), text.size());
    rep.pointer = Pointer{kString, 0, 0, static_cast<std::uint32_t>(text.size()), bytes};
}

// Gives a container memory of its own for at least capacity elements, the elements moved over.
template <class Element>
Element* ownBlock(Rep& rep, std::size_t capacity) {
    // A container in a document, or a document's root, now holds memory that its release must find.
    if (rep.head.flags & (kPlaced | kOwner)) JsonArena::noteEdit();
    auto* from = static_cast<Element*>(rep.pointer.data);
    // The root's arena pointer moves to the new header; without it, releasing the root could no
    // longer find and destroy the document's arena.
    JsonArena* arena = (rep.head.flags & kOwner) ? headerOf(from)->arena : nullptr;
    // Allocation comes before the node or its elements are touched, so if it throws the container
    // still holds its old block.
    auto* to = static_cast<Element*>(allocateOwnBlock(capacity, sizeof(Element), arena));
    // Relocated elements need no destructor call in the old block, which is why that block can be
    // freed as bare memory.
    for (std::uint32_t i = 0; i < rep.pointer.size; ++i) relocate(from[i], &to[i]);
    if (from != nullptr && !(rep.head.flags & kBorrowed)) std::free(headerOf(from));
    if (rep.head.flags & kBorrowed) {
        // The elements still lie in the document's blocks.
        rep.head.flags &= ~kBorrowed;
        // The container now owns its block, but its elements may still point into the document.
        // The mark makes takePlaced copy it instead of handing the block over. A root needs no
        // mark because it carries the arena with it.
        if (!(rep.head.flags & kOwner)) rep.head.flags |= kResident;
    }
    rep.pointer.data = to;
    return to;
}

// Reporting zero for a borrowed block makes growBlock move the elements to an own block before
// anything is added.
std::size_t capacityOf(const Rep& rep) {
    if (rep.pointer.data == nullptr || (rep.head.flags & kBorrowed)) return 0;  // a document's block never grows
    return headerOf(rep.pointer.data)->capacity;
}

// Returns a block with room for capacity elements, moving to a new one only when needed. Growth at
// least doubles the size: adding one element at a time to an empty container gives capacities 1,
// 2, 4 and 8. Pointers and iterators into the old block are invalid after a move.
template <class Element>
Element* growBlock(Rep& rep, std::size_t capacity) {
    if (capacity <= capacityOf(rep)) return static_cast<Element*>(rep.pointer.data);
    return ownBlock<Element>(rep, std::max<std::size_t>(capacity, 2 * std::size_t{rep.pointer.size}));
}

}  // namespace jsontree

using namespace jsontree;

namespace {

// A move assignment of the node in from into to: from is taken first, as it may live inside what to holds.
void moveAssign(Rep& to, Rep& from, std::uint8_t emptyKind) noexcept {
    Rep taken;
    take(taken, from, emptyKind);
    release(to);
    // The flag tells where the node lies, not what it holds, so it is carried across the
    // assignment. The new payload arrives without it, as takePlaced strips it.
    const std::uint8_t placed = to.head.flags & kPlaced;
    if (placed) JsonArena::noteEdit();  // the new payload may hold memory that the document must find
    to = taken;
    to.head.flags |= placed;
}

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
        // Puts byte i at bits 8*i, the layout an eight-byte load gives on a little-endian machine,
        // with zeros for the missing bytes.
        for (std::size_t i = 0; i < text.size(); ++i)
            word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
    // A key of up to eight bytes is all in the word, so the word says whether it is ASCII.
    const bool ascii = text.size() <= 8 ? (word & 0x8080808080808080ULL) == 0 : isASCII(text);
    // After the swap the first character is the most significant byte: on a little-endian machine
    // "ab" is first 0x6261 and then 0x6162000000000000, which sorts below "abc" because zero is
    // less than 'c'.
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return SortKey{word, text, ascii};
}

// Decides what the prefixes cannot: keys that are not both ASCII, and ASCII keys with equal
// prefixes. Those may differ after the eighth byte, or only in length, as "ab" and "ab" followed
// by a zero byte do.
[[gnu::noinline]] int compareLongKeys(const SortKey& left, const SortKey& right) {
    if (left.ascii && right.ascii) return left.text.compare(right.text);
    return compareCanonically(left.text, right.text);
}

// This order has to agree with compareCanonically, because lowerBound later searches the sorted
// members with that function alone.
inline int compareKeys(const SortKey& left, const SortKey& right) {
    if (left.ascii && right.ascii && left.prefix != right.prefix) return left.prefix < right.prefix ? -1 : 1;
    return compareLongKeys(left, right);
}

// The order in which to take count keys, the i-th given by keyAt(i), so that they ascend, each key once
// (the last of equal keys). Gives false when they already ascend with no key twice.
template <class KeyAt>
bool orderKeys(std::size_t count, KeyAt keyAt, std::vector<std::uint32_t>& order) {
    // The scratch buffer is reused by later calls on the same thread, so keyAt must not lead back
    // into orderKeys. Its views are refilled on each call and mean nothing between calls.
    thread_local std::vector<SortKey> keys;
    keys.resize(count);
    bool sorted = true;
    for (std::size_t i = 0; i < count; ++i) {
        keys[i] = sortKeyOf(keyAt(i));
        // Equal neighbours also count as unsorted, since a duplicate has to be removed. Once
        // sorted is false the comparisons stop, but the loop goes on because the sort needs a
        // SortKey for every position.
        if (i > 0 && sorted) sorted = compareKeys(keys[i - 1], keys[i]) < 0;
    }
    // On this path order is left untouched and may hold a previous result, so callers must take
    // the keys in their given order.
    if (sorted) return false;
    const auto compare = [&](std::uint32_t a, std::uint32_t b) { return compareKeys(keys[a], keys[b]); };
    order.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) order[i] = i;
    // Small objects: insertion sort, stable, so equal keys keep their order.
    if (count <= 32) {
        for (std::size_t i = 1; i < count; ++i) {
            const std::uint32_t moving = order[i];
            std::size_t j = i;
            // The strict comparison stops at an equal key, so the later of two equal keys stays
            // behind the earlier one.
            while (j > 0 && compare(moving, order[j - 1]) < 0) {
                order[j] = order[j - 1];
                --j;
            }
            order[j] = moving;
        }
    } else {
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return compare(a, b) < 0; });
    }
    // Of a run of equal keys the last one stays.
    std::size_t out = 0;
    // For keys b, a, b the sorted order is 1, 0, 2. Index 0 is dropped because index 2 has the
    // same key, leaving 1, 2. Writing in place is fine as out never passes i.
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 1 < count && compare(order[i], order[i + 1]) == 0) continue;
        order[out++] = order[i];
    }
    order.resize(out);
    return true;
}

}  // namespace

// Leaves other as an empty text.
JsonKey& JsonKey::operator=(JsonKey&& other) noexcept {
    if (this == &other) return *this;
    moveAssign(rep_, other.rep_, kString);
    return *this;
}

// Delegating to the default constructor means the destructor runs if copying an element throws, so
// the elements already added are released.
JsonArray::JsonArray(std::initializer_list<JsonValue> elements) : JsonArray() {
    reserve(elements.size());
    for (const JsonValue& element : elements) emplace_back(element);
}

JsonArray& JsonArray::operator=(JsonArray&& other) noexcept {
    if (this == &other) return *this;
    moveAssign(rep_, other.rep_, kArray);
    return *this;
}

JsonValue& JsonArray::at(std::size_t index) {
    if (index >= size()) throw std::out_of_range("no element at the index");
    return data()[index];
}

// The cast only shares the bounds check; the other overload changes nothing.
const JsonValue& JsonArray::at(std::size_t index) const { return const_cast<JsonArray*>(this)->at(index); }

// Gives the first free slot, raw and not yet counted. The caller constructs the element there and
// then raises the size.
JsonValue* JsonArray::grow() { return growBlock<JsonValue>(rep_, std::size_t{size()} + 1) + size(); }

// Never shrinks, and may give more than asked for: with 10 elements in a block of 10, asking for
// 12 makes room for 20.
void JsonArray::reserve(std::size_t count) {
    if (count > size()) growBlock<JsonValue>(rep_, count);
}

// Frees the block too, so no capacity is kept for later additions.
void JsonArray::clear() {
    release(rep_);
    rep_ = emptyRep(kArray, rep_.head.flags & kPlaced);
}

void JsonArray::push_back(JsonValue value) { emplace_back(std::move(value)); }

// The array must not be empty. The element is destroyed before the count drops because back() is
// found from the size.
void JsonArray::pop_back() {
    std::destroy_at(&back());
    --rep_.pointer.size;
}

JsonArray::iterator JsonArray::insert(const_iterator position, JsonValue value) {
    // Kept as an index because grow may move the block and leave position dangling.
    const std::size_t index = static_cast<std::size_t>(position - begin());
    JsonValue* elements = grow() - size();
    // Runs from the end downwards so that no element is overwritten before it has moved: inserting
    // at 1 into three elements moves 2 to 3, then 1 to 2. The value is a parameter of its own, so
    // it may have come from this array.
    for (std::size_t i = size(); i > index; --i) relocate(elements[i - 1], &elements[i]);
    new (&elements[index]) JsonValue(std::move(value));
    ++rep_.pointer.size;
    return &elements[index];
}

JsonArray::iterator JsonArray::erase(const_iterator first, const_iterator last) {
    JsonValue* elements = data();
    const std::size_t from = static_cast<std::size_t>(first - elements);
    const std::size_t to = static_cast<std::size_t>(last - elements);
    if (from == to) return elements + from;
    for (std::size_t i = from; i < to; ++i) std::destroy_at(&elements[i]);
    // Closes the gap from the front: erasing positions 1 and 2 of five moves 3 to 1 and 4 to 2,
    // and the size becomes 3. The block keeps its capacity.
    for (std::size_t i = to; i < size(); ++i) relocate(elements[i], &elements[i - (to - from)]);
    rep_.pointer.size -= static_cast<std::uint32_t>(to - from);
    return elements + from;
}

JsonArray::iterator JsonArray::erase(const_iterator position) { return erase(position, position + 1); }

void JsonArray::resize(std::size_t count) {
    if (count < size()) {
        erase(begin() + count, end());
        return;
    }
    reserve(count);
    while (size() < count) emplace_back();
}

// The form of std::equal with both ends also compares the lengths, so arrays of different sizes
// are unequal and neither is read past its end.
bool operator==(const JsonArray& a, const JsonArray& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

JsonObject::JsonObject(std::initializer_list<JsonMember> members) : JsonObject() {
    reserve(members.size());
    // Of members with equal keys the first one stays, as emplace does not replace; fromUnsorted
    // keeps the last.
    for (const JsonMember& member : members) emplace(member.first.view(), member.second);
}

JsonObject& JsonObject::operator=(JsonObject&& other) noexcept {
    if (this == &other) return *this;
    moveAssign(rep_, other.rep_, kObject);
    return *this;
}

JsonObject JsonObject::fromUnsorted(std::vector<JsonMember> members) {
    return fromUnsorted(members.data(), members.size());
}

// Moves the kept members out of the caller's array, which still has to destroy all count of them,
// including dropped duplicates. Members b:1, a:2, b:3 give the object a:2, b:3.
JsonObject JsonObject::fromUnsorted(JsonMember* members, std::size_t count) {
    thread_local std::vector<std::uint32_t> order;
    JsonObject object;
    const bool reordered = orderKeys(
        count, [members](std::size_t i) { return members[i].first.view(); }, order);
    // When nothing was reordered, order may be left over from an earlier call, so neither its size
    // nor its content may be used.
    const std::size_t kept = reordered ? order.size() : count;
    if (kept == 0) return object;
    JsonMember* to = growBlock<JsonMember>(object.rep_, kept);
    for (std::size_t i = 0; i < kept; ++i) {
        new (&to[i]) JsonMember(std::move(members[reordered ? order[i] : i]));
        ++object.rep_.pointer.size;
    }
    return object;
}

// Gives the sort and duplicate rule of fromUnsorted for bare keys. When it returns false, order
// has not been written and the keys can be taken as they stand.
bool JsonObject::keyOrder(const std::string_view* keys, std::size_t count, std::vector<std::uint32_t>& order) {
    return orderKeys(
        count, [keys](std::size_t i) { return keys[i]; }, order);
}

void JsonObject::clear() {
    release(rep_);
    rep_ = emptyRep(kObject, rep_.head.flags & kPlaced);
}

void JsonObject::reserve(std::size_t count) {
    if (count > size()) growBlock<JsonMember>(rep_, count);
}

// A binary search for the first member whose key is not less than key. It is right only while the
// members ascend by compareCanonically.
JsonObject::iterator JsonObject::lowerBound(std::string_view key) {
    return std::lower_bound(begin(), end(), key, [](const JsonMember& member, std::string_view k) {
        return compareCanonically(member.first.view(), k) < 0;
    });
}

JsonObject::iterator JsonObject::find(std::string_view key) {
    auto it = lowerBound(key);
    // The search also stops at a larger key when key is absent, so equality has to be checked
    // separately.
    if (it == end() || compareCanonically(it->first.view(), key) != 0) return end();
    return it;
}

JsonValue& JsonObject::at(std::string_view key) {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("no member under the key");
    return it->second;
}

const JsonValue& JsonObject::at(std::string_view key) const { return const_cast<JsonObject*>(this)->at(key); }

// A missing key is added with a default value. The reference lasts only until the object's block
// moves or its members shift.
JsonValue& JsonObject::operator[](std::string_view key) { return try_emplace(key, JsonValue()).first->second; }

// Position must be the place lowerBound gives for a key not yet present; this is not checked, and
// a wrong one would break later searches. It is an index because growBlock may move the members.
JsonObject::iterator JsonObject::insertAt(std::size_t position, std::string_view key, JsonValue&& value) {
    JsonKey made(key);  // before the block moves: key may lie in it
    JsonMember* members = growBlock<JsonMember>(rep_, std::size_t{size()} + 1);
    for (std::size_t i = size(); i > position; --i) relocate(members[i - 1], &members[i]);
    new (&members[position]) JsonMember{std::move(made), std::move(value)};
    ++rep_.pointer.size;
    return &members[position];
}

std::pair<JsonObject::iterator, bool> JsonObject::insert_or_assign(std::string_view key, JsonValue value) {
    auto it = lowerBound(key);
    if (it != end() && compareCanonically(it->first.view(), key) == 0) {
        // Only the value is replaced; the key already stored stays.
        it->second = std::move(value);
        return {it, false};
    }
    return {insertAt(static_cast<std::size_t>(it - begin()), key, std::move(value)), true};
}

std::pair<JsonObject::iterator, bool> JsonObject::emplace(std::string_view key, JsonValue value) {
    return try_emplace(key, std::move(value));
}

std::pair<JsonObject::iterator, bool> JsonObject::try_emplace(std::string_view key, JsonValue value) {
    auto it = lowerBound(key);
    // An existing member is left as it is, and the value passed in is dropped with the parameter.
    if (it != end() && compareCanonically(it->first.view(), key) == 0) return {it, false};
    return {insertAt(static_cast<std::size_t>(it - begin()), key, std::move(value)), true};
}

JsonObject::iterator JsonObject::emplace_hint(const_iterator hint, std::string_view key, JsonValue value) {
    // The hint counts only when it is the end and key is greater than the last key. Adding keys in
    // ascending order then costs one comparison each and shifts nothing; otherwise the normal
    // search finds the place.
    if (hint == end() && (empty() || compareCanonically((end() - 1)->first.view(), key) < 0)) {
        return insertAt(size(), key, std::move(value));
    }
    return try_emplace(key, std::move(value)).first;
}

std::size_t JsonObject::erase(std::string_view key) {
    auto it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
}

// Position must point to a member, not to the end. Later members shift down by one, so the order
// holds and the result points to the member that followed.
JsonObject::iterator JsonObject::erase(const_iterator position) {
    JsonMember* members = begin();
    const std::size_t index = static_cast<std::size_t>(position - members);
    std::destroy_at(&members[index]);
    for (std::size_t i = index + 1; i < size(); ++i) relocate(members[i], &members[i - 1]);
    --rep_.pointer.size;
    return members + index;
}

bool operator==(const JsonObject& a, const JsonObject& b) {
    if (a.size() != b.size()) return false;
    // Both are sorted by the same order with unique keys, so equal objects line up member by member.
    for (std::size_t i = 0; i < a.size(); ++i) {
        const JsonMember& left = a.begin()[i];
        const JsonMember& right = b.begin()[i];
        if (compareCanonically(left.first.view(), right.first.view()) != 0 || !(left.second == right.second))
            return false;
    }
    return true;
}

// When high_ is zero, low_, the exponent and a sign flag carry the whole number, so it fits in the
// node. Otherwise the complete Decimal is allocated and release deletes it.
JsonValue::JsonValue(Decimal value) {
    if (value.high_ == 0) {
        rep_.number = SmallNumber{kNumber, static_cast<std::uint8_t>(kInline | (value.negative_ ? kNegative : 0)),
                                  value.exponent_, 0, value.low_};
    } else {
        rep_.pointer = Pointer{kNumber, 0, 0, 0, new Decimal(value)};
    }
}

std::optional<Decimal> JsonValue::ifNumber() const {
    if (kind() != Kind::number) return std::nullopt;
    if (!(rep_.head.flags & kInline)) return *static_cast<const Decimal*>(rep_.pointer.data);
    // Rebuilds the Decimal from the node. Only low_, the exponent and the sign need setting,
    // because the constructor stores a number inline only when high_ is zero.
    Decimal number;
    number.low_ = rep_.number.mantissa;
    number.exponent_ = rep_.number.exponent;
    number.negative_ = (rep_.head.flags & kNegative) != 0;
    return number;
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) {
        // If the copy throws, this value is still unchanged.
        JsonValue copy(other);  // copied before this is released, as other may live inside this
        *this = std::move(copy);
    }
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this == &other) return *this;
    moveAssign(rep_, other.rep_, kNull);
    return *this;
}

// Gives null both for a missing key and for a value that is not an object, so callers need not
// check the kind first.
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
    // Reached only when kind holds a number outside the enumeration.
    return "a value";
}

bool operator==(const JsonValue& a, const JsonValue& b) {
    // With equal kinds established, the accessors below can be dereferenced without further
    // checks.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case JsonValue::Kind::null: return true;
        case JsonValue::Kind::boolean: return *a.ifBool() == *b.ifBool();
        case JsonValue::Kind::number: return *a.ifNumber() == *b.ifNumber();
        // Texts are compared by canonical equivalence rather than by their bytes.
        case JsonValue::Kind::string: return isCanonicallyEquivalent(*a.ifString(), *b.ifString());
        case JsonValue::Kind::array: return *a.ifArray() == *b.ifArray();
        case JsonValue::Kind::object: return *a.ifObject() == *b.ifObject();
    }
    return false;
}

}  // namespace orbelan::platform
