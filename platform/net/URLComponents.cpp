/*
 * Reads and rewrites the query of a URL that is held whole. Items are split and decoded from the
 * query text on each call rather than stored, and both public setters end in setQuery, which
 * recomposes the URL around the new query.
 */
#include "platform/net/URLComponents.h"

#include "platform/net/CharacterSet.h"

namespace orbelan::platform {

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    auto url = URL::parse(text);
    if (!url) return std::nullopt;
    return URLComponents(*url);
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
    auto query = url_.query();
    if (!query) return std::nullopt;
    std::vector<URLQueryItem> items;
    // A present but empty query gives an empty list; the loop would add one item with an empty
    // name.
    if (query->empty()) return items;
    std::string_view rest = *query;
    // "a&&b=1=2" gives "a" without a value, an item with an empty name, and "b" with the value
    // "1=2".
    while (true) {
        auto amp = rest.find('&');
        auto piece = rest.substr(0, amp);
        URLQueryItem item;
        auto equals = piece.find('=');
        auto name = piece.substr(0, equals);
        // Text that does not decode is kept as it stands, so one malformed escape does not lose
        // the item.
        item.name = removingPercentEncoding(name).value_or(std::string(name));
        if (equals != std::string_view::npos) {
            auto value = piece.substr(equals + 1);
            item.value = removingPercentEncoding(value).value_or(std::string(value));
        }
        items.push_back(std::move(item));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    if (!items) {
        setQuery(std::nullopt);
        return;
    }
    // "+" stays as it is so that a query read from a URL and written back keeps its meaning.
    static const CharacterSet valueSet = CharacterSet::urlQueryAllowed().removing("&#");
    // Reading splits at the first "=", so only names must escape it: name "a=b" with value "c=d"
    // becomes "a%3Db=c=d".
    static const CharacterSet nameSet = valueSet.removing("=");
    std::string query;
    for (std::size_t i = 0; i < items->size(); ++i) {
        const auto& item = (*items)[i];
        if (i > 0) query.push_back('&');
        query.append(addingPercentEncoding(item.name, nameSet));
        if (item.value) query.append("=").append(addingPercentEncoding(*item.value, valueSet));
    }
    setQuery(query);
}

bool URLComponents::setPercentEncodedQuery(const std::optional<std::string>& query) {
    if (query) {
        static const CharacterSet allowed = CharacterSet::urlQueryAllowed().adding("%");
        for (char c : *query) {
            if (!allowed.contains(static_cast<unsigned char>(c))) return false;
        }
        // Both checks run before setQuery, so a rejected text leaves url_ untouched.
        if (!hasValidPercentEscapes(*query)) return false;
    }
    setQuery(query ? std::optional<std::string_view>(*query) : std::nullopt);
    return true;
}

void URLComponents::setQuery(std::optional<std::string_view> query) {
    URL::Pieces pieces = url_.pieces();
    pieces.query = query;
    url_ = URL::composed(pieces);
}

}  // namespace orbelan::platform
