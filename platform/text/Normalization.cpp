/*
 * Normalises and compares UTF-8 text through ICU, with short cuts in front so that plain ASCII
 * never reaches it. Both comparisons build on the NFC conversion but treat its empty result
 * differently: equivalence then fails, while ordering falls back to the bytes as given.
 */
#include "platform/text/Normalization.h"

#include <cstdint>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "platform/json/ByteWord.h"
#include "platform/net/CharacterSet.h"

namespace orbelan::platform {
namespace {

// The instance is shared and owned by ICU, so callers must not delete it.
const icu::Normalizer2* nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? normalizer : nullptr;
}

}  // namespace

bool isASCII(std::string_view text) {
    // A word at a time: keys and most texts are short and plain.
    return byteword::everyByte(
        text.data(), text.size(), [](std::uint64_t word) { return (word & byteword::kHighs) == 0; },
        [](unsigned char byte) { return byte < 0x80; });
}

std::optional<std::string> normalizedNFC(std::string_view text) {
    if (isASCII(text)) return std::string(text);  // ASCII is already in every normal form
    // ICU takes lengths as int32_t: a longer text would not survive the cast below, so it gives
    // nothing, as invalid UTF-8 does.
    if (!isValidUTF8(text) || text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    const icu::Normalizer2* normalizer = nfc();
    if (normalizer == nullptr) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString normalized = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

bool isCanonicallyEquivalent(std::string_view a, std::string_view b) {
    // Must come first: invalid UTF-8 has no normal form to compare further down.
    if (a == b) return true;
    if (isASCII(a) && isASCII(b)) return false;
    const auto left = normalizedNFC(a);
    const auto right = normalizedNFC(b);
    return left && right && *left == *right;
}

int compareCanonically(std::string_view a, std::string_view b) {
    // Bytes compare as unsigned values, so "e" with a combining acute (65 CC 81) becomes C3 A9 and
    // sorts after "f" (66), although its first byte was lower.
    const auto order = [](std::string_view x, std::string_view y) { return x.compare(y); };
    const bool plainA = isASCII(a);
    const bool plainB = isASCII(b);
    if (plainA && plainB) return order(a, b);
    std::optional<std::string> left;
    std::optional<std::string> right;
    if (!plainA) left = normalizedNFC(a);
    if (!plainB) right = normalizedNFC(b);
    // An empty optional means the text was ASCII or could not be normalised; either way its own
    // bytes are used.
    return order(left ? std::string_view(*left) : a, right ? std::string_view(*right) : b);
}

}  // namespace orbelan::platform
