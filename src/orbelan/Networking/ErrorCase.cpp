/*
 * Turns an SDK error into one line of text naming its case and nested reason, such as
 * "requestFailed(reason: missingURL)". The outer case is chosen first and the reason is then
 * worked out from the same error. Both steps let their last name stand for whatever earlier tests
 * did not match, so a newly added case is reported under that name until it gets its own test.
 */
#include "orbelan/Networking/ErrorCase.h"

#include <string>

namespace orbelan {
namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The error must not be untyped: what is neither general nor request is dereferenced as a response
// failure without a check.
std::string reasonDescription(const OrbelanSDKError& error) {
    if (const auto* general = error.ifGeneralError()) {
        if (const auto* core = general->ifCoreError()) return "coreError(" + quoted(core->string) + ")";
        if (general->ifConversionError()) return "conversionError(" + quoted(error.description()) + ")";
        return "processDiscarded";
    }
    if (const auto* request = error.ifRequestFailed()) {
        if (const auto* encoding = request->ifJsonEncodingFailed()) {
            return "jsonEncodingFailed(" + encoding->error.description() + ")";
        }
        if (request->isMissingURL()) return "missingURL";
        if (request->isLackOfAccessToken()) return "lackOfAccessToken";
        return "invalidParameter";
    }
    const auto* response = error.ifResponseFailed();
    if (const auto* transport = response->ifURLSessionError()) {
        return "URLSessionError(" + transport->error.description() + ")";
    }
    if (const auto* parsing = response->ifDataParsingFailed()) {
        // Gives the body's size, not its content: 12 bytes without an error read
        // "dataParsingFailed(12 bytes)".
        std::string text = "dataParsingFailed(" + std::to_string(parsing->data.size()) + " bytes";
        if (parsing->error) text += ", " + parsing->error->description();
        return text + ")";
    }
    if (const auto* status = response->ifInvalidHTTPStatusAPIError()) {
        std::string text = "invalidHTTPStatusAPIError(status: " + std::to_string(status->code);
        // The API error and its detail are optional, so a bare 404 ends as
        // "invalidHTTPStatusAPIError(status: 404)".
        if (status->error) {
            text += ", error: " + quoted(status->error->error);
            if (status->error->detail) text += ", detail: " + quoted(*status->error->detail);
        }
        return text + ")";
    }
    return "nonHTTPURLResponse";
}

}  // namespace

std::string describeErrorCase(const OrbelanSDKError& error) {
    // Has to return before reasonDescription is reached, as that handles typed errors only.
    if (const auto* untyped = error.ifUntypedError()) return "untypedError(" + untyped->description() + ")";
    const char* name = error.ifGeneralError()    ? "generalError"
                       : error.ifRequestFailed() ? "requestFailed"
                                                 : "responseFailed";
    return std::string(name) + "(reason: " + reasonDescription(error) + ")";
}

}  // namespace orbelan
