#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace orbelan::testsupport {

/// A document near seed, for tests that hold two readers to the same answers: seed itself in round 0,
/// otherwise seed with one to three bytes replaced, inserted or erased, drawn from JSON's own characters
/// and a few UTF-8 bytes (one of them invalid where it lands alone).
inline std::string mutatedBytes(const std::string& seed, int round, std::mt19937& random) {
    static constexpr char kAlphabet[] = "{}[]:,\"\\0123456789.eE-+ tfnul\xC3\xA9\x80";
    std::string bytes = seed;
    const int changes = round == 0 ? 0 : 1 + static_cast<int>(random() % 3);
    for (int change = 0; change < changes; ++change) {
        const std::size_t at = random() % bytes.size();
        const char c = kAlphabet[random() % (sizeof kAlphabet - 1)];
        switch (random() % 3) {
            case 0: bytes[at] = c; break;
            case 1: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), c); break;
            default: bytes.erase(at, 1); break;
        }
    }
    return bytes;
}

}  // namespace orbelan::testsupport
