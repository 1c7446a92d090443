/*
 * Produces random bytes from a generator private to each thread, which stretches a key from the
 * system source with the ChaCha20 block function. A request seeds the generator if needed, then
 * drains its buffer, refilling it under a new key whenever it runs empty.
 */
#include "platform/system/SecureRandom.h"

#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/system/Fatal.h"

namespace orbelan::platform {
namespace {

// On false, out may be partly written and must not be used.
bool readUrandom(std::uint8_t* out, std::size_t size) {
    std::FILE* file = std::fopen("/dev/urandom", "rb");
    if (!file) return false;
    const bool ok = std::fread(out, 1, size, file) == size;
    std::fclose(file);
    return ok;
}

// Loops because getrandom may return fewer bytes than asked. It returns only once out is full; if
// the device fails too, the process aborts rather than go on with weak bytes.
void systemRandom(std::uint8_t* out, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(out + filled, size - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // Kernels without getrandom (ENOSYS) still have the device.
            if (!readUrandom(out + filled, size - filled)) fatalError("Cannot read the system random source");
            return;
        }
    }
}

// Little-endian on any host and at any alignment: bytes 01 02 03 04 give 0x04030201.
std::uint32_t load32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void store32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

// bits must be 1 to 31, since shifting a 32-bit value by 32 is undefined.
std::uint32_t rotate(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

void quarterRound(std::uint32_t* x, int a, int b, int c, int d) {
    x[a] += x[b];
    x[d] = rotate(x[d] ^ x[a], 16);
    x[c] += x[d];
    x[b] = rotate(x[b] ^ x[c], 12);
    x[a] += x[b];
    x[d] = rotate(x[d] ^ x[a], 8);
    x[c] += x[d];
    x[b] = rotate(x[b] ^ x[c], 7);
}

// Bumped in every child after fork, so that a child never repeats its parent's stream.
std::atomic<std::uint64_t> gForkGeneration{0};

struct Generator {
    static constexpr std::size_t kBlocks = 8;
    static constexpr std::size_t kReseedAfter = 1024 * 1024;

    std::uint8_t key[32];
    std::uint8_t buffer[kBlocks * 64];
    std::size_t available = 0;  // unused bytes at the end of buffer
    std::size_t sinceSeed = 0;
    std::uint64_t generation = 0;
    bool seeded = false;

    ~Generator() {
        // Nothing of the state outlives the thread.
        volatile std::uint8_t* wipe = key;
        // Volatile writes cannot be optimised away, as a plain memset of memory about to die could
        // be.
        for (std::size_t i = 0; i < sizeof key; ++i) wipe[i] = 0;
        wipe = buffer;
        for (std::size_t i = 0; i < sizeof buffer; ++i) wipe[i] = 0;
    }

    void seed() {
        // A static local is initialised once per process, so the fork handler is registered once
        // however many threads seed.
        static const bool registered = [] {
            pthread_atfork(nullptr, nullptr, [] { gForkGeneration.fetch_add(1, std::memory_order_relaxed); });
            return true;
        }();
        (void)registered;
        generation = gForkGeneration.load(std::memory_order_relaxed);
        systemRandom(key, sizeof key);
        // Drops leftover bytes: after a fork, the parent holds the same ones.
        available = 0;
        sinceSeed = 0;
        seeded = true;
    }

    // A fresh buffer of key stream whose first 32 bytes become the next key.
    void refill() {
        static constexpr std::uint8_t kNonce[12] = {};
        // Counters restart at 0 under the same nonce each time, which is sound only because every
        // refill uses a new key.
        for (std::size_t i = 0; i < kBlocks; ++i) {
            SecureRandom::block(key, static_cast<std::uint32_t>(i), kNonce, buffer + 64 * i);
        }
        // Must follow the loop, which still reads the old key. Wiping the copy leaves 512 - 32 =
        // 480 bytes to hand out, and earlier output cannot be recomputed from the new key.
        std::memcpy(key, buffer, sizeof key);
        std::memset(buffer, 0, sizeof key);
        available = sizeof buffer - sizeof key;
    }

    void fill(std::uint8_t* out, std::size_t size) {
        // Checked once per call, so a single large request may run past kReseedAfter; the next
        // call then reseeds.
        if (!seeded || generation != gForkGeneration.load(std::memory_order_relaxed) || sinceSeed >= kReseedAfter)
            seed();
        sinceSeed += size;
        while (size > 0) {
            if (available == 0) refill();
            const std::size_t take = std::min(size, available);
            // Unused bytes sit at the end: with 480 available, reading starts at offset 32. A
            // request for 500 takes those 480, refills, then takes 20 and leaves 460.
            std::uint8_t* from = buffer + sizeof buffer - available;
            std::memcpy(out, from, take);
            std::memset(from, 0, take);  // handed-out bytes do not stay behind
            available -= take;
            out += take;
            size -= take;
        }
    }
};

}  // namespace

// The state is four constants, eight key words, the counter and three nonce words. Each of the ten
// passes mixes the columns, then the diagonals, making twenty rounds.
void SecureRandom::block(const std::uint8_t key[32], std::uint32_t counter, const std::uint8_t nonce[12],
                         std::uint8_t out[64]) {
    std::uint32_t state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    for (int i = 0; i < 8; ++i) state[4 + i] = load32(key + 4 * i);
    state[12] = counter;
    for (int i = 0; i < 3; ++i) state[13 + i] = load32(nonce + 4 * i);
    std::uint32_t x[16];
    std::memcpy(x, state, sizeof x);
    for (int round = 0; round < 10; ++round) {
        quarterRound(x, 0, 4, 8, 12);
        quarterRound(x, 1, 5, 9, 13);
        quarterRound(x, 2, 6, 10, 14);
        quarterRound(x, 3, 7, 11, 15);
        quarterRound(x, 0, 5, 10, 15);
        quarterRound(x, 1, 6, 11, 12);
        quarterRound(x, 2, 7, 8, 13);
        quarterRound(x, 3, 4, 9, 14);
    }
    // Adding the input state back keeps the rounds from being run backwards to the key.
    for (int i = 0; i < 16; ++i) store32(out + 4 * i, x[i] + state[i]);
}

void SecureRandom::fill(std::uint8_t* out, std::size_t size) {
    // One generator per thread needs no lock, and its destructor wipes it when the thread ends.
    thread_local Generator generator;
    generator.fill(out, size);
}

}  // namespace orbelan::platform
