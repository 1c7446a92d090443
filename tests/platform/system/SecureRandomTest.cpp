/*
 * Checks the random source in three ways: its block function against a known answer, its draws
 * against one another over sizes and threads, and a forked child's draw against its parent's.
 * Random bytes cannot be predicted, so the last two can only look for repeats.
 */
#include "platform/system/SecureRandom.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "platform/system/UUID.h"

namespace orbelan::platform {
namespace {

// Gives two lower-case digits a byte, high half first, so 0x4a becomes "4a".
std::string hex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

TEST(SecureRandomTest, BlockMatchesTheChaCha20TestVector) {
    std::uint8_t key[32];
    // The key is the bytes 00, 01 and so on to 1f; key, counter 1 and nonce together fix the
    // block, so changing one of them invalidates the expected text.
    for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i);
    const std::uint8_t nonce[12] = {0, 0, 0, 0x09, 0, 0, 0, 0x4a, 0, 0, 0, 0};
    std::uint8_t out[64];
    SecureRandom::block(key, 1, nonce, out);
    EXPECT_EQ(hex(out, 64),
              "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
              "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");
}

TEST(SecureRandomTest, DrawsNeverRepeatAcrossSizesAndThreads) {
    // Draws of every size, crossing refills, must all differ from one another.
    std::set<std::string> seen;
    for (std::size_t size : {1u, 7u, 16u, 31u, 64u, 480u, 1000u}) {
        for (int i = 0; i < 20; ++i) {
            // The 8 extra bytes rule out chance repeats: 20 draws of a single byte would often
            // collide among 256 values, while 9 bytes have 2 to the 72nd.
            std::string bytes(size + 8, '\0');
            SecureRandom::fill(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
            EXPECT_TRUE(seen.insert(bytes).second);
        }
    }
    std::array<std::uint8_t, 32> mine{};
    std::array<std::uint8_t, 32> other{};
    SecureRandom::fill(mine.data(), mine.size());
    std::thread([&] { SecureRandom::fill(other.data(), other.size()); }).join();
    EXPECT_NE(mine, other);
}

TEST(SecureRandomTest, AChildAfterForkDrawsOtherBytesThanItsParent) {
    (void)uuidString();  // the parent's generator is keyed and has bytes buffered
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string drawn = uuidString();
        const bool written = write(channel[1], drawn.data(), drawn.size()) == static_cast<ssize_t>(drawn.size());
        // _exit leaves at once, without running the exit handlers and stream flushes the child
        // inherited from the test process.
        _exit(written ? 0 : 1);
    }
    // With the parent's copy of the write end closed, read returns 0 instead of blocking if the
    // child ends without writing.
    close(channel[1]);
    const std::string parent = uuidString();
    char buffer[64] = {};
    const ssize_t got = read(channel[0], buffer, sizeof buffer);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A UUID's text is 32 hex digits and 4 hyphens; another count means the child did not deliver
    // its draw.
    ASSERT_EQ(got, 36);
    EXPECT_NE(std::string(buffer, 36), parent);
}

}  // namespace
}  // namespace orbelan::platform
