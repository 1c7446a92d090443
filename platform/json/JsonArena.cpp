/*
 * Hands out a document's memory by moving a cursor through malloc'd blocks, and frees it all at
 * once. The arena is built inside its own first block, so the chain in blocks_, newest first, ends
 * with the block that holds the arena. Pieces are not given back singly.
 */
#include "platform/json/JsonArena.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace orbelan::platform {
namespace {

constexpr std::size_t kSmallestBlock = 4096;

}  // namespace

std::atomic<std::uint64_t> JsonArena::edits_{0};

void* allocateJsonBytes(std::size_t bytes) {
    void* memory = std::malloc(bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

JsonArena* JsonArena::create(std::size_t firstBlock) {
    static_assert(sizeof(Block) % 16 == 0);
    const std::size_t head = sizeof(Block) + ((sizeof(JsonArena) + 15) & ~std::size_t{15});
    // On a 64-bit build head is 16 + 48 = 64, so an estimate of 100 is raised to 4032 and 4096
    // bytes are taken.
    const std::size_t bytes = head + std::max(firstBlock, kSmallestBlock - head);
    char* memory = static_cast<char*>(allocateJsonBytes(bytes));
    Block* block = new (memory) Block{nullptr, 0};
    return new (memory + sizeof(Block)) JsonArena(block, memory + head, memory + bytes, bytes);
}

void JsonArena::destroy(JsonArena* arena) noexcept {
    Block* block = arena->blocks_;
    while (block != nullptr) {
        Block* next = block->next;  // the last block holds the arena itself
        std::free(block);
        block = next;
    }
}

void* JsonArena::allocateInNewBlock(std::size_t bytes) {
    // Each block doubles the last, so a document that outgrows its estimate takes few blocks.
    const std::size_t size = std::max(nextSize_, bytes + sizeof(Block));
    // Allocated before a member changes, so a throw leaves the arena as it was.
    char* memory = static_cast<char*>(allocateJsonBytes(size));
    blocks_ = new (memory) Block{blocks_, 0};
    nextSize_ = size * 2;
    cursor_ = memory + sizeof(Block) + bytes;
    end_ = memory + size;
    return memory + sizeof(Block);
}

}  // namespace orbelan::platform
