#pragma once

#include <string>
#include <string_view>

#include "platform/net/HTTPHeaderFields.h"

namespace orbelan::platform {

/// The status and header fields of an HTTP answer, read one header line at a time as the transport hands
/// the lines over (line endings included). A status line starts the answer afresh, so the fields of an
/// interim or redirect answer do not leak into the final one; a folded line continues the field before it.
class HTTPResponseHead {
public:
    /// Reads one line: a status line, a "name: value" field, a folded continuation or the blank end line.
    void addLine(std::string_view line);

    /// The status code of the last status line: its three digits, or 0 when they were not three digits.
    int statusCode() const { return statusCode_; }
    /// The fields read since the last status line, values trimmed of blanks, repeated names joined by ",".
    const HTTPHeaderFields& headerFields() const { return headerFields_; }

private:
    int statusCode_ = 0;
    HTTPHeaderFields headerFields_;
    std::string lastName_;  // the field a folded line continues; empty when there is none
};

}  // namespace orbelan::platform
