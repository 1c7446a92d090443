#pragma once

// What every VAST and VMAP record shares when it is built from its XML element: the attribute
// dictionary, the matching of attribute names and the conversion of attribute and element texts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/URL.h"

namespace orbelan {

/// The attributes of one XML element: attribute name to attribute text, as the XML reader gives them.
using AttributeDictionary = std::map<std::string, std::string>;

/// How an attribute name is compared with a name that a record knows.
enum class AttributeNameMatch {
    exact,         // letter case included
    ignoringCase,  // both names lower-cased first
};

/// The text with its ASCII capitals lower-cased. Enough for comparing with the model's ASCII words and
/// names: no other character lower-cases to one of their letters.
std::string lowercasedASCII(std::string_view text);

/// Whether an attribute name selects a known name.
bool attributeNameMatches(std::string_view name, std::string_view known, AttributeNameMatch match);

/// The texts taken for the attribute names of a record, looked up by the record's attribute enumeration E,
/// whose cases are numbered from 0 in the order of the names.
template <class E, std::size_t N>
struct AttributeTexts {
    std::array<std::optional<std::string_view>, N> texts;

    /// The text of that attribute, absent when the element did not carry it.
    std::optional<std::string_view> operator[](E attribute) const { return texts[static_cast<std::size_t>(attribute)]; }
};

/// The texts of the known attributes. Every entry is visited in the dictionary's order; an entry selects
/// the first known name it matches, and a later entry for the same name replaces an earlier one (only
/// possible when case is ignored). Other entries are dropped; texts stay unchanged.
template <class E, std::size_t N>
AttributeTexts<E, N> takeAttributes(const AttributeDictionary& attrDict, const std::array<std::string_view, N>& names,
                                    AttributeNameMatch match = AttributeNameMatch::exact) {
    AttributeTexts<E, N> taken;
    for (const auto& [name, text] : attrDict) {
        for (std::size_t i = 0; i < N; ++i) {
            if (attributeNameMatches(name, names[i], match)) {
                taken.texts[i] = text;
                break;
            }
        }
    }
    return taken;
}

/// The case among cases whose raw text (toRaw) equals raw exactly, letter case included; nothing otherwise.
template <class E, std::size_t N>
std::optional<E> caseWithRawText(const std::array<E, N>& cases, std::string_view raw) {
    for (E value : cases) {
        if (toRaw(value) == raw) return value;
    }
    return std::nullopt;
}

/// The attribute text as a field value, unchanged; absent when the attribute is.
std::optional<std::string> attributeText(std::optional<std::string_view> text);
/// The attribute text as a signed 64-bit integer (sign and decimal digits only); absent otherwise.
std::optional<std::int64_t> attributeInt(std::optional<std::string_view> text);
/// The attribute text as a Boolean word ("true", "yes", "1", "false", "no", "0" in any case); absent otherwise.
std::optional<bool> attributeBool(std::optional<std::string_view> text);
/// The whole attribute text as one floating-point number; absent otherwise.
std::optional<double> attributeDouble(std::optional<std::string_view> text);
/// As attributeDouble, and also absent for infinities and NaN, which no ratio or size can be.
std::optional<double> attributeFiniteDouble(std::optional<std::string_view> text);
/// The attribute text parsed as a URL unchanged (no trimming, no percent-encoding); absent when it is no URL.
std::optional<platform::URL> attributeURL(std::optional<std::string_view> text);

/// How a URL is made from an element's text.
enum class ElementURLForm {
    encoded,  // percent-encode everything outside the URL-query set first, "%" included
    plain,    // parse the text as it stands
};

/// The element's text without the white space and line breaks at both ends.
std::string trimmedElementText(std::string_view text);
/// A URL from an element's text, trimmed first and then built in the given form; absent when it is no URL.
std::optional<platform::URL> urlFromElementText(std::string_view text, ElementURLForm form);

}  // namespace orbelan
