#include "platform/system/UUID.h"

#include <array>
#include <cstdint>

#include "platform/system/SecureRandom.h"

namespace orbelan::platform {

std::string uuidString() {
    std::array<std::uint8_t, 16> bytes{};
    SecureRandom::fill(bytes.data(), bytes.size());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Every event gets one: the text is made in place and copied into the string once.
    char text[36];
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        text[at++] = kDigits[bytes[i] >> 4];
        text[at++] = kDigits[bytes[i] & 0x0F];
    }
    return std::string(text, sizeof text);
}

}  // namespace orbelan::platform
