#pragma once

// How a list's or an object's elements are laid out in memory, and the access the JSON tree's own code
// has to the bytes of its nodes. Internal to the JSON sources; not installed.

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/json/JsonValue.h"

namespace orbelan::platform::jsontree {

// Precedes a container's elements: in memory of the container's own, its capacity; in a document's
// blocks, the document's arena. The root of a read document keeps its arena here either way.
struct BlockHeader {
    JsonArena* arena;
    std::size_t capacity;
};
static_assert(sizeof(BlockHeader) == 16);

inline BlockHeader* headerOf(void* elements) { return static_cast<BlockHeader*>(elements) - 1; }

// Memory of its own for capacity elements of elementSize bytes, behind a header naming arena.
void* allocateOwnBlock(std::size_t capacity, std::size_t elementSize, JsonArena* arena);

struct Nodes {
    static Rep& rep(JsonValue& value) { return value.rep_; }
    static Rep& rep(JsonKey& key) { return key.rep_; }
    // Moves a node's bytes to a new place within its container's memory; the old place is left as memory.
    static void relocate(JsonValue& from, JsonValue* to) { ::new (static_cast<void*>(to)) JsonValue(from.rep_); }
    static void relocate(JsonMember& from, JsonMember* to) {
        ::new (static_cast<void*>(to)) JsonMember{JsonKey(from.first.rep_), JsonValue(from.second.rep_)};
    }
    // A node made of the given bytes at place, which holds nothing.
    static JsonValue* make(JsonValue* place, const Rep& rep) {
        return ::new (static_cast<void*>(place)) JsonValue(rep);
    }
    static JsonKey* make(JsonKey* place, const Rep& rep) { return ::new (static_cast<void*>(place)) JsonKey(rep); }
};

inline void relocate(JsonValue& from, JsonValue* to) { Nodes::relocate(from, to); }
inline void relocate(JsonMember& from, JsonMember* to) { Nodes::relocate(from, to); }

}  // namespace orbelan::platform::jsontree
