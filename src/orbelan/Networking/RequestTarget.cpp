/*
 * Validates the addresses that requests go to and builds one-adapter chains that either fill in a
 * body or fail; a request whose address is rejected pairs unusedURL() with failingAdapters().
 */
#include "orbelan/Networking/RequestTarget.h"

#include <memory>

#include "orbelan/Networking/Client/AnyRequestAdapter.h"
#include "platform/net/CharacterSet.h"

namespace orbelan {

std::optional<platform::URL> httpURL(std::string_view text) {
    auto url = platform::URL::parse(text);
    if (!url) return std::nullopt;
    auto scheme = url->scheme();
    if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
    auto host = url->host();
    if (!host || host->empty()) return std::nullopt;
    return url;
}

std::optional<std::string> pathSegment(std::string_view id) {
    // Dots need no percent-encoding, so these two would come through the encoder unchanged.
    if (id == "." || id == "..") return std::nullopt;
    // With "/" taken out of the allowed set, "a/b" becomes "a%2Fb" and stays one segment.
    static const platform::CharacterSet allowed = platform::CharacterSet::urlPathAllowed().removing("/;");
    return platform::addingPercentEncoding(id, allowed);
}

OrbelanSDKError invalidPathSegmentError(std::string_view what) {
    return OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError(
        "Invalid " + std::string(what) + ": \".\" and \"..\" cannot be sent as a URL path segment"));
}

RequestAdapters writtenBodyAdapters(std::shared_ptr<const std::string> body) {
    return RequestAdapters{
        std::make_shared<const AnyRequestAdapter>([body = std::move(body)](platform::URLRequest request) {
            // Copies the text, so each request owns its bytes and the shared body stays intact for
            // the others; body must not be null.
            request.httpBody = std::vector<std::uint8_t>(body->begin(), body->end());
            return Result<platform::URLRequest>::success(std::move(request));
        })};
}

RequestAdapters failingAdapters(OrbelanSDKError error) {
    return {std::make_shared<const AnyRequestAdapter>(
        [error = std::move(error)](platform::URLRequest) { return Result<platform::URLRequest>::failure(error); })};
}

const platform::URL& unusedURL() {
    static const platform::URL url = *platform::URL::parse("https://invalid.invalid");
    return url;
}

}  // namespace orbelan
