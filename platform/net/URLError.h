#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/URL.h"

namespace orbelan::platform {

/// Why a URL-session task failed to reach an HTTP answer (transport failures, not HTTP statuses).
struct URLError {
    /// The failure kinds; the raw values follow the well-known URL-loading error numbers.
    enum class Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        httpTooManyRedirects = -1007,
        badServerResponse = -1011,
        cannotDecodeContentData = -1016,
        fileDoesNotExist = -1100,
        noPermissionsToReadFile = -1102,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
        serverCertificateUntrusted = -1202,
    };

    /// The error domain of every URL error.
    static constexpr std::string_view domain = "NSURLErrorDomain";

    /// What went wrong.
    Code code = Code::unknown;
    /// A sentence for people, naming the cause.
    std::string description;
    /// The URL whose loading failed, when known.
    std::optional<URL> failingURL;
    /// The HTTP status of a badServerResponse, or of a success that came before the peer took in the whole request
    /// (which then answers nothing); 0 for every other failure.
    int statusCode = 0;

    /// An error of this code with its standard description.
    static URLError make(Code code, std::optional<URL> failingURL = std::nullopt);
    /// An error of this code with a description of its own.
    static URLError make(Code code, std::string description, std::optional<URL> failingURL = std::nullopt);

    friend bool operator==(const URLError&, const URLError&) = default;
};

/// The raw value of an error code.
constexpr int toRaw(URLError::Code code) { return static_cast<int>(code); }
/// The error code of a raw value, if it names one.
std::optional<URLError::Code> urlErrorCodeFromRaw(int raw);
/// The standard description of an error code.
std::string_view defaultDescription(URLError::Code code);

}  // namespace orbelan::platform
