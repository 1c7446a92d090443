#pragma once

// The blocks a read document's containers and longer texts are placed in, owned by the document's root.
// Internal to the JSON sources; not installed.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orbelan::platform {

// bytes of the heap, freed with std::free; throws std::bad_alloc when there are none, as new would.
void* allocateJsonBytes(std::size_t bytes);

class JsonArena {
public:
    // An arena whose first block holds about firstBlock bytes; it lives in that block.
    static JsonArena* create(std::size_t firstBlock);
    // Frees every block, the arena's own included.
    static void destroy(JsonArena* arena) noexcept;

    // Notes that a node lying in a document's blocks (or the root's own block) was given a payload or
    // memory of its own. Such edits are rare, so all documents share one count.
    static void noteEdit() noexcept { edits_.fetch_add(1, std::memory_order_relaxed); }
    // Whether no node of any document was edited so since this arena was made: its document then holds no
    // memory but its blocks, and is released without a walk over its nodes. An edit made before this call
    // by whatever thread (the document's own edits happen before its release) is seen here.
    bool unedited() const noexcept { return edits_.load(std::memory_order_relaxed) == editsAtCreation_; }

    // bytes of memory aligned for a pointer, valid until the arena is destroyed.
    void* allocate(std::size_t bytes) {
        bytes = (bytes + 7) & ~std::size_t{7};
        if (static_cast<std::size_t>(end_ - cursor_) < bytes) return allocateInNewBlock(bytes);
        char* place = cursor_;
        cursor_ += bytes;
        return place;
    }

private:
    struct Block {
        Block* next;
        std::size_t spare;  // keeps what follows 16-byte aligned
    };

    JsonArena(Block* first, char* cursor, char* end, std::size_t nextSize)
        : blocks_(first),
          cursor_(cursor),
          end_(end),
          nextSize_(nextSize),
          editsAtCreation_(edits_.load(std::memory_order_relaxed)) {}
    void* allocateInNewBlock(std::size_t bytes);

    Block* blocks_;  // the newest first; the last one holds the arena
    char* cursor_;
    char* end_;
    std::size_t nextSize_;
    std::uint64_t editsAtCreation_;

    static std::atomic<std::uint64_t> edits_;
};

}  // namespace orbelan::platform
