#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/URL.h"

namespace orbelan::platform {

/// One name/value pair of a URL query; the value is absent for a bare name ("a" in "?a&b=1").
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

/// The parts of a URL, editable one by one, recomposed into a URL on demand.
class URLComponents {
public:
    /// Parses text as a URL reference without resolving it against any base.
    static std::optional<URLComponents> parse(std::string_view text);
    /// The parts of an existing URL.
    explicit URLComponents(const URL& url) : url_(url) {}

    /// The scheme in lower case, if any.
    std::optional<std::string> scheme() const { return url_.scheme(); }
    /// The host, if the URL has an authority.
    std::optional<std::string> host() const { return url_.host(); }
    /// The explicit port, if any.
    std::optional<int> port() const { return url_.port(); }
    /// The percent-encoded path.
    std::string percentEncodedPath() const { return url_.path(); }

    /// The query split at "&" and at the first "=", names and values decoded; absent without a query.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    /// Replaces the query with the encoded items ("&", "#" and, in names, "=" are escaped); nothing removes it.
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

    /// The percent-encoded query without "?", absent without a query.
    std::optional<std::string> percentEncodedQuery() const { return url_.query(); }
    /// Replaces the query with already-encoded text; false (and nothing changed) when the text holds
    /// a character that must be escaped in a query or a malformed escape.
    bool setPercentEncodedQuery(const std::optional<std::string>& query);

    /// The URL these parts make up.
    std::optional<URL> url() const { return url_; }

private:
    // Recomposes the URL with this query.
    void setQuery(std::optional<std::string_view> query);

    URL url_;
};

}  // namespace orbelan::platform
