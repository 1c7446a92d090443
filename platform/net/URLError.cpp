/*
 * Builds URL errors and translates their codes. One table pairs each code with its standard
 * sentence; the raw-number lookup and the description lookup both scan it, and the shorter make
 * takes its text from there.
 */
#include "platform/net/URLError.h"

#include <array>

namespace orbelan::platform {

namespace {

// text views a string literal, so the view defaultDescription returns stays valid for the whole
// run.
struct CodeText {
    URLError::Code code;
    std::string_view text;
};

// unknown must stay first, since defaultDescription falls back to entry 0. A code added to the
// enum needs an entry here too, or urlErrorCodeFromRaw does not recognise its number.
constexpr std::array kCodes{
    CodeText{URLError::Code::unknown, "An unknown error occurred."},
    CodeText{URLError::Code::cancelled, "The request was cancelled."},
    CodeText{URLError::Code::badURL, "The URL is malformed."},
    CodeText{URLError::Code::timedOut, "The request timed out."},
    CodeText{URLError::Code::unsupportedURL, "The URL is not an http or https URL."},
    CodeText{URLError::Code::cannotFindHost, "A server with the specified hostname could not be found."},
    CodeText{URLError::Code::cannotConnectToHost, "Could not connect to the server."},
    CodeText{URLError::Code::networkConnectionLost, "The network connection was lost."},
    CodeText{URLError::Code::httpTooManyRedirects, "Too many HTTP redirects."},
    CodeText{URLError::Code::badServerResponse, "The server sent a malformed response."},
    CodeText{URLError::Code::cannotDecodeContentData, "The response body could not be decoded."},
    CodeText{URLError::Code::fileDoesNotExist, "The file to upload does not exist."},
    CodeText{URLError::Code::noPermissionsToReadFile, "The file to upload cannot be read."},
    CodeText{URLError::Code::dataLengthExceedsMaximum, "The response body exceeds the maximum allowed size."},
    CodeText{URLError::Code::secureConnectionFailed, "A secure connection to the server could not be made."},
    CodeText{URLError::Code::serverCertificateUntrusted, "The certificate for this server is invalid."},
};

}  // namespace

// For example, -1001 gives timedOut, while 0 and -1006 match no entry and give nullopt.
std::optional<URLError::Code> urlErrorCodeFromRaw(int raw) {
    for (const auto& entry : kCodes) {
        if (toRaw(entry.code) == raw) return entry.code;
    }
    return std::nullopt;
}

std::string_view defaultDescription(URLError::Code code) {
    for (const auto& entry : kCodes) {
        if (entry.code == code) return entry.text;
    }
    return kCodes[0].text;
}

// statusCode keeps its default of 0; a caller with an HTTP status sets it afterwards.
URLError URLError::make(Code code, std::optional<URL> failingURL) {
    return URLError{code, std::string(defaultDescription(code)), std::move(failingURL)};
}

URLError URLError::make(Code code, std::string description, std::optional<URL> failingURL) {
    return URLError{code, std::move(description), std::move(failingURL)};
}

}  // namespace orbelan::platform
