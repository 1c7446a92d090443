/*
 * Joins the known fields of a parse error into one line of text, in a fixed order.
 */
#include "orbelan/VAST/ParseErrorDetails.h"

namespace orbelan {
namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string ParseErrorDetails::text() const {
    std::string details;
    auto add = [&details](const std::string& detail) { details += (details.empty() ? "" : ", ") + detail; };
    if (!url.empty()) add("url: " + quoted(url));
    if (httpStatus != 0) add("status: " + std::to_string(httpStatus));
    if (!cause.empty()) add("cause: " + quoted(cause));
    if (!foundElement.empty()) add("found: " + quoted(foundElement));
    if (line > 0) add("line: " + std::to_string(line));
    if (!message.empty()) add("message: " + quoted(message));
    return details;
}

}  // namespace orbelan
