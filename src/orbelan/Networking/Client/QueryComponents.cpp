/*
 * Flattens JSON parameter values into percent-encoded key and value pairs, and can join them into
 * key=value text. Both public entry points feed one recursive helper, which carries the raw key
 * down through nested maps and lists and escapes it only on reaching a leaf. They strip the
 * delimiters from the caller's set once, before the recursion starts.
 */
#include "orbelan/Networking/Client/QueryComponents.h"

#include <string_view>

namespace orbelan {
namespace {

using platform::CharacterSet;
using platform::JsonValue;

// Delimiters of RFC 3986 that must never appear unescaped inside a key or a value.
constexpr std::string_view kDelimiters = ":#[]@!$&'()*+,;=";

using Pairs = std::vector<std::pair<std::string, std::string>>;

void appendComponents(Pairs& out, const std::string& key, const JsonValue& value, const CharacterSet& valueSet,
                      const CharacterSet& textSet) {
    // With key "a", the value {"b": [1, 2]} recurses with "a[b]", then twice with "a[b][]", giving
    // a%5Bb%5D%5B%5D paired with 1 and again with 2. An empty map or list adds no pair at all.
    if (const auto* object = value.ifObject()) {
        for (const auto& [name, member] : *object)
            appendComponents(out, key + "[" + name.str() + "]", member, valueSet, textSet);
        return;
    }
    if (const auto* array = value.ifArray()) {
        for (const auto& element : *array) appendComponents(out, key + "[]", element, valueSet, textSet);
        return;
    }
    const auto& keySet = queryKeyAllowed();
    if (const auto number = value.ifNumber()) {
        out.emplace_back(platform::addingPercentEncoding(key, keySet),
                         platform::addingPercentEncoding(number->toString(), keySet));
        return;
    }
    if (const auto* flag = value.ifBool()) {
        out.emplace_back(platform::addingPercentEncoding(key, keySet), *flag ? "true" : "false");
        return;
    }
    // A text stands for itself; null has the platform's description of the null marker.
    const auto text = value.ifString();
    std::string_view raw = text ? *text : std::string_view("<null>");
    out.emplace_back(platform::addingPercentEncoding(key, keySet), platform::addingPercentEncoding(raw, textSet));
}

}  // namespace

const CharacterSet& queryKeyAllowed() {
    static const CharacterSet set = CharacterSet::urlQueryAllowed().removing(kDelimiters);
    return set;
}

Pairs queryComponents(const std::string& key, const JsonValue& value, const CharacterSet& valueSet) {
    Pairs out;
    appendComponents(out, key, value, valueSet, valueSet.removing(kDelimiters));
    return out;
}

std::string queryPairText(const JsonValue::Object& parameters, const CharacterSet& valueSet) {
    const CharacterSet textSet = valueSet.removing(kDelimiters);
    Pairs pairs;
    for (const auto& [key, value] : parameters) appendComponents(pairs, key.str(), value, valueSet, textSet);
    std::string text;
    // The bare "&" and "=" written here stay unambiguous because both are in kDelimiters, so keys,
    // numbers and texts carry them only escaped: a text "x&y" arrives as x%26y.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& [key, value] = pairs[i];
        if (i > 0) text += '&';
        text += key;
        text += '=';
        text += value;
    }
    return text;
}

}  // namespace orbelan
