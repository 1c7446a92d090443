#pragma once

#include "orbelan/VAST/ParseErrorDetails.h"
#include "platform/net/URL.h"
#include "platform/net/URLError.h"
#include "platform/xml/XMLParser.h"

namespace orbelan {

/// The details of a document at url that could not be fetched: the HTTP status the server answered, or
/// the network's cause.
inline ParseErrorDetails fetchFailureDetails(const platform::URL& url, const platform::URLError& error) {
    ParseErrorDetails details;
    details.url = url.absoluteString();
    details.httpStatus = error.statusCode;
    if (error.statusCode == 0) details.cause = error.description.empty() ? "unknown" : error.description;
    return details;
}

/// The details of a document the XML reader stopped in: its message and line.
inline ParseErrorDetails readerFailureDetails(const platform::XMLParseError& error) {
    ParseErrorDetails details;
    details.message = error.message;
    details.line = error.line;
    return details;
}

}  // namespace orbelan
