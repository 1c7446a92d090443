/*
 * Turns an answer with a status outside the accepted range into an error that ends the response
 * walk. shouldApply looks at the status alone; redirect then gathers the status, the decoded error
 * body, the response and the body text into one detail and hands a stop action to done. A body
 * that cannot be decoded only leaves parts of that detail absent, and the status error is still
 * reported.
 */
#include "orbelan/Networking/Client/BadHTTPStatusRedirector.h"

#include <string_view>

#include "platform/json/Coding.h"
#include "platform/net/CharacterSet.h"

namespace orbelan {
namespace {

// {"error": "...", "error_description": "..."}
struct InternalAuthError {
    std::string error;
    std::optional<std::string> errorDescription;

    template <class C>
    void code(C& c) {
        c("error", error);
        c("errorDescription", errorDescription);
    }
};

// {"message": "..."}
struct InternalAPIError {
    std::string message;

    template <class C>
    void code(C& c) {
        c("message", message);
    }
};

std::optional<APIError> decodeAPIError(std::string_view body) {
    platform::json::DecodeOptions options;
    // Turns error_description into errorDescription before matching, which is why the member is
    // coded under its camel-case name.
    options.keyDecoding = platform::json::KeyDecoding::convertFromSnakeCase;
    // Tried first, so a body that fits both shapes is reported by its error member and its message
    // is left out.
    if (auto auth = platform::json::decodeText<InternalAuthError>(body, options)) {
        return APIError{std::move(auth->error), std::move(auth->errorDescription)};
    }
    if (auto api = platform::json::decodeText<InternalAPIError>(body, options)) {
        return APIError{std::move(api->message), std::nullopt};
    }
    return std::nullopt;
}

}  // namespace

bool BadHTTPStatusRedirector::shouldApply(const RequestBase&, const std::vector<std::uint8_t>&,
                                          const platform::HTTPURLResponse& response) const {
    // 199 and 300 are stopped, 299 passes.
    return response.statusCode < validLowerBound || response.statusCode >= validUpperBound;
}

StepError BadHTTPStatusRedirector::redirect(const RequestBase&, const std::vector<std::uint8_t>& data,
                                            const platform::HTTPURLResponse& response, const Done& done) const {
    std::string_view body(reinterpret_cast<const char*>(data.data()), data.size());
    OrbelanSDKError::ResponseErrorReason::APIErrorDetail detail;
    detail.code = response.statusCode;
    detail.error = decodeAPIError(body);
    detail.raw = std::make_shared<const platform::HTTPURLResponse>(response);
    if (platform::isValidUTF8(body)) detail.rawString = std::string(body);
    return done(ResponsePipelineRedirectorAction::stop(OrbelanSDKError::responseFailed(
        OrbelanSDKError::ResponseErrorReason::invalidHTTPStatusAPIError(std::move(detail)))));
}

}  // namespace orbelan
