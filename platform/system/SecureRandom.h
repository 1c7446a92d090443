#pragma once

#include <cstddef>
#include <cstdint>

namespace orbelan::platform {

/// Unpredictable bytes for identifiers without a system call per draw: each thread runs a ChaCha20
/// generator keyed from the system's random source. After every refill the generator replaces its key
/// with fresh output, so its state never reveals bytes already handed out; it takes a new key after a
/// megabyte of output and in a child process after fork.
class SecureRandom {
public:
    /// Fills out with size random bytes.
    static void fill(std::uint8_t* out, std::size_t size);

    /// One ChaCha20 block as RFC 8439 defines it: 64 bytes of key stream for a 32-byte key, a block
    /// counter and a 12-byte nonce.
    static void block(const std::uint8_t key[32], std::uint32_t counter, const std::uint8_t nonce[12],
                      std::uint8_t out[64]);
};

}  // namespace orbelan::platform
