#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

// What every VAST and VMAP record shares when it is built from its XML element: the attribute
// dictionary, the matching of attribute names and the conversion of attribute and element texts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/xml/XMLParser.h"

namespace orbelan {

/// The attributes of one XML element: attribute name to attribute text, as the XML reader gives them.
using AttributeDictionary = std::map<std::string, std::string>;

/// The attributes of one element as a record reads them, without copying them: a dictionary, the XML
/// reader's attributes of the start tag being read, or a braced list of name-text pairs. A view, valid
/// only while what it was made from is.
class AttributeList {
public:
    /// One attribute: its name and its text.
    using Entry = std::pair<std::string_view, std::string_view>;

    /// No attribute.
    AttributeList() = default;
    /// The entries of a dictionary.
    AttributeList(const AttributeDictionary& dictionary) : dictionary_(&dictionary) {}
    /// The attributes of the start tag that the XML reader is delivering.
    AttributeList(const platform::XMLAttributes& attributes) : xml_(&attributes) {}
    /// A list written in place, such as {{"id", "a"}}.
    AttributeList(std::initializer_list<Entry> entries) : entries_(entries) {}

    /// Calls visit(name, text) for every attribute.
    template <class Visit>
    void forEach(Visit&& visit) const {
        if (dictionary_) {
            for (const auto& [name, text] : *dictionary_) visit(std::string_view(name), std::string_view(text));
        } else if (xml_) {
            for (const auto& [name, text] : *xml_) visit(name, text);
        } else {
            for (const auto& [name, text] : entries_) visit(name, text);
        }
    }

private:
    const AttributeDictionary* dictionary_ = nullptr;
    const platform::XMLAttributes* xml_ = nullptr;
    std::initializer_list<Entry> entries_;
};

/// How an attribute name is compared with a name that a record knows.
enum class AttributeNameMatch {
    exact,         // letter case included
    ignoringCase,  // both names lower-cased first
};

/// The text with its ASCII capitals lower-cased. Enough for comparing with the model's ASCII words and
/// names: no other character lower-cases to one of their letters.
ORBELAN_EXPORT std::string lowercasedASCII(std::string_view text);

/// Whether two names are equal when their ASCII capitals are lower-cased.
ORBELAN_EXPORT bool equalIgnoringASCIICase(std::string_view a, std::string_view b);

/// Whether an attribute name selects a known name.
inline bool attributeNameMatches(std::string_view name, std::string_view known, AttributeNameMatch match) {
    return match == AttributeNameMatch::exact ? name == known : equalIgnoringASCIICase(name, known);
}

/// The texts taken for the attribute names of a record, looked up by the record's attribute enumeration E,
/// whose cases are numbered from 0 in the order of the names.
template <class E, std::size_t N>
struct AttributeTexts {
    std::array<std::optional<std::string_view>, N> texts;

    /// The text of that attribute, absent when the element did not carry it.
    std::optional<std::string_view> operator[](E attribute) const { return texts[static_cast<std::size_t>(attribute)]; }
};

/// The texts of the known attributes. An entry selects the first known name it matches; of two entries
/// that select the same name (only possible when case is ignored), the one whose name sorts last in byte
/// order wins, in whatever order the list holds them (as a dictionary, which visits names in that order,
/// would have it); of two equal names the first stays. Other entries are dropped; texts stay unchanged.
template <class E, std::size_t N>
AttributeTexts<E, N> takeAttributes(const AttributeList& attributes, const std::array<std::string_view, N>& names,
                                    AttributeNameMatch match = AttributeNameMatch::exact) {
    AttributeTexts<E, N> taken;
    std::array<std::string_view, N> takenNames{};
    attributes.forEach([&](std::string_view name, std::string_view text) {
        for (std::size_t i = 0; i < N; ++i) {
            if (attributeNameMatches(name, names[i], match)) {
                if (!taken.texts[i] || name > takenNames[i]) {
                    taken.texts[i] = text;
                    takenNames[i] = name;
                }
                break;
            }
        }
    });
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
ORBELAN_EXPORT std::optional<std::string> attributeText(std::optional<std::string_view> text);
/// The attribute text as a signed 64-bit integer (sign and decimal digits only); absent otherwise.
ORBELAN_EXPORT std::optional<std::int64_t> attributeInt(std::optional<std::string_view> text);
/// The attribute text as a Boolean word ("true", "yes", "1", "false", "no", "0" in any case); absent otherwise.
ORBELAN_EXPORT std::optional<bool> attributeBool(std::optional<std::string_view> text);
/// The whole attribute text as one floating-point number; absent otherwise.
ORBELAN_EXPORT std::optional<double> attributeDouble(std::optional<std::string_view> text);
/// As attributeDouble, and also absent for infinities and NaN, which no ratio or size can be.
ORBELAN_EXPORT std::optional<double> attributeFiniteDouble(std::optional<std::string_view> text);
/// toSeconds of the text, absent also when it comes out infinite or NaN (a three-piece time can).
ORBELAN_EXPORT std::optional<double> finiteSeconds(std::string_view text);
/// toDouble of the text, absent also for infinities and NaN.
ORBELAN_EXPORT std::optional<double> finiteDouble(std::string_view text);
/// The attribute text parsed as a URL unchanged (no trimming, no percent-encoding); absent when it is no URL.
ORBELAN_EXPORT std::optional<platform::URL> attributeURL(std::optional<std::string_view> text);

/// How a URL is made from an element's text.
enum class ElementURLForm {
    encoded,  // percent-encode what the URL-query set leaves out first; an escape already there stays
    plain,    // parse the text as it stands
};

/// The element's text without the white space and line breaks at both ends.
ORBELAN_EXPORT std::string trimmedElementText(std::string_view text);
/// A URL from an element's text, trimmed first and then built in the given form; absent when it is no URL.
ORBELAN_EXPORT std::optional<platform::URL> urlFromElementText(std::string_view text, ElementURLForm form);

}  // namespace orbelan

#endif  // ORBELAN_CPP20
