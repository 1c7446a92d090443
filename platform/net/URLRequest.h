#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/HTTPHeaderFields.h"
#include "platform/net/URL.h"

namespace orbelan::platform {

/// How a request may use locally cached answers (the session keeps no cache, so every policy loads).
enum class URLRequestCachePolicy : int {
    useProtocolCachePolicy = 0,
    reloadIgnoringLocalCacheData = 1,
    returnCacheDataElseLoad = 2,
    returnCacheDataDontLoad = 3,
    reloadIgnoringLocalAndRemoteCacheData = 4,
    reloadRevalidatingCacheData = 5,
};

/// The raw value of a cache policy.
constexpr int toRaw(URLRequestCachePolicy policy) { return static_cast<int>(policy); }
/// The cache policy of a raw value, if it names one.
std::optional<URLRequestCachePolicy> urlRequestCachePolicyFromRaw(int raw);

/// An HTTP request to send: URL, method, header fields, body, cache policy and time-out.
struct URLRequest {
    /// The target URL; a request without one cannot be sent.
    std::optional<URL> url;
    /// The HTTP method, "GET" by default.
    std::string httpMethod = "GET";
    /// The header fields; names compare case-insensitively.
    HTTPHeaderFields headerFields;
    /// The body, if any.
    std::optional<std::vector<std::uint8_t>> httpBody;
    /// The cache policy.
    URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::useProtocolCachePolicy;
    /// Seconds without any progress (connecting, sending or receiving) after which the request fails; also
    /// the longest the whole request may take, whatever progress it makes.
    double timeoutInterval = 60.0;

    /// A request with no URL.
    URLRequest() = default;
    /// A request for url with the given cache policy and time-out.
    explicit URLRequest(URL url, URLRequestCachePolicy policy = URLRequestCachePolicy::useProtocolCachePolicy,
                        double timeoutInterval = 60.0)
        : url(std::move(url)), cachePolicy(policy), timeoutInterval(timeoutInterval) {}

    /// The value of a header field, looked up case-insensitively.
    std::optional<std::string> value(std::string_view field) const { return headerFields.value(field); }
    /// Sets a header field, replacing any earlier value.
    void setValue(std::string_view value, std::string_view field) { headerFields.set(field, value); }
    /// Appends a value to a header field, joined to an earlier one with ",".
    void addValue(std::string_view value, std::string_view field) { headerFields.add(field, value); }

    friend bool operator==(const URLRequest&, const URLRequest&) = default;
};

}  // namespace orbelan::platform
