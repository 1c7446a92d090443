/*
 * Builds up the head of an answer from single lines. Each line is trimmed, then classed in order
 * as status line, blank, folded or named field; lastName_ carries the field name from one call to
 * the next so that a folded line finds its field.
 */
#include "platform/net/HTTPResponseHead.h"

namespace orbelan::platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

bool isStatusDigit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/1.1 204 No Content" gives 204; anything but three digits after the first blank gives 0.
int statusOf(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    std::string_view code = line.substr(space + 1);
    if (code.size() < 3 || !isStatusDigit(code[0]) || !isStatusDigit(code[1]) || !isStatusDigit(code[2])) return 0;
    // The three digits must end the line or be followed by a blank: "204 No Content" gives 204,
    // "2045" gives 0.
    if (code.size() > 3 && !isBlank(code[3])) return 0;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

}  // namespace

void HTTPResponseHead::addLine(std::string_view raw) {
    const std::string_view line = trimmed(raw);
    if (raw.starts_with("HTTP/")) {
        statusCode_ = statusOf(line);
        headerFields_ = HTTPHeaderFields();
        lastName_.clear();
        return;
    }
    if (line.empty()) return;
    // Tests raw, since trimming took the leading blank off line; raw has a first character because
    // line is not empty.
    if (isBlank(raw.front())) {
        // A folded line belongs to the field before it, joined by one blank.
        if (!lastName_.empty()) headerFields_.continueValue(lastName_, line);
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        // With no name to continue, folded lines right after this one are dropped too.
        lastName_.clear();
        return;
    }
    lastName_ = trimmed(line.substr(0, colon));
    headerFields_.add(lastName_, trimmed(line.substr(colon + 1)));
}

}  // namespace orbelan::platform
