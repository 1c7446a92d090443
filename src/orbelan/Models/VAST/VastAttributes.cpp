/*
 * Converts attribute and element texts into the field values of the records. The attribute
 * converters take an optional text and pass a missing one through as a missing value, so a lookup
 * result can be handed over unchecked. Text that cannot be converted also ends as an absent value,
 * not as an error.
 */
#include "orbelan/Models/VAST/VastAttributes.h"

#include <cmath>

#include "orbelan/Utils/Helpers.h"
#include "platform/net/CharacterSet.h"
#include "platform/text/Whitespace.h"

namespace orbelan {
namespace {

// Independent of the locale; bytes outside A to Z, including those of multi-byte characters, pass
// unchanged.
char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string lowercasedASCII(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = lowerASCII(c);
    return lower;
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
    // Lower-casing never changes the length, so unequal sizes settle it, and the loop can index
    // both texts safely.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
    }
    return true;
}

std::optional<std::string> attributeText(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::optional<std::int64_t> attributeInt(std::optional<std::string_view> text) {
    return text ? toInt(*text) : std::nullopt;
}

std::optional<bool> attributeBool(std::optional<std::string_view> text) { return text ? toBool(*text) : std::nullopt; }

std::optional<double> attributeDouble(std::optional<std::string_view> text) {
    return text ? toDouble(*text) : std::nullopt;
}

namespace {

// Shared last step of the finite converters: an absent number stays absent, and an infinity or NaN
// becomes absent.
std::optional<double> finite(std::optional<double> number) {
    if (number && !std::isfinite(*number)) return std::nullopt;
    return number;
}

}  // namespace

std::optional<double> attributeFiniteDouble(std::optional<std::string_view> text) {
    return finite(attributeDouble(text));
}

std::optional<double> finiteSeconds(std::string_view text) { return finite(toSeconds(text)); }

std::optional<double> finiteDouble(std::string_view text) { return finite(toDouble(text)); }

std::optional<platform::URL> attributeURL(std::optional<std::string_view> text) {
    return text ? platform::URL::parse(*text) : std::nullopt;
}

std::string trimmedElementText(std::string_view text) {
    return std::string(platform::trimmingWhitespaceAndNewlines(text));
}

std::optional<platform::URL> urlFromElementText(std::string_view text, ElementURLForm form) {
    const std::string_view trimmed = platform::trimmingWhitespaceAndNewlines(text);
    if (form == ElementURLForm::plain) return platform::URL::parse(trimmed);
    // Encoding comes before parsing, and escapes already written are kept, so "a b%20c" becomes
    // "a%20b%20c" and not "a%20b%2520c".
    return platform::URL::parseTaking(
        platform::addingPercentEncodingKeepingEscapes(trimmed, platform::CharacterSet::urlQueryAllowed()));
}

}  // namespace orbelan
