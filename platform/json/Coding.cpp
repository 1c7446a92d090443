#include "platform/json/Coding.h"

namespace orbelan::platform::json {

std::string CodingError::description() const {
    if (path.empty()) return message;
    return message + " at " + path;
}

std::string convertFromSnakeCase(std::string_view key) {
    // Leading and trailing underscores stay; the first word stays as it is; every later word is
    // capitalised (first letter upper, the rest lower) and the underscores between words go.
    const std::size_t first = key.find_first_not_of('_');
    if (first == std::string_view::npos) return std::string(key);
    const std::size_t last = key.find_last_not_of('_');
    const std::string_view body = key.substr(first, last - first + 1);
    if (body.find('_') == std::string_view::npos) return std::string(key);
    std::string out(key.substr(0, first));
    std::size_t start = 0;
    bool firstWord = true;
    while (start <= body.size()) {
        std::size_t end = body.find('_', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view word = body.substr(start, end - start);
        if (!word.empty()) {
            if (firstWord) {
                out += word;
            } else {
                const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
                const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
                out.push_back(upper(word[0]));
                for (char c : word.substr(1)) out.push_back(lower(c));
            }
            firstWord = false;
        }
        start = end + 1;
    }
    out += key.substr(last + 1);
    return out;
}

void CodingState::fail(CodingError::Kind kind, std::string message) {
    if (error) return;
    error = CodingError{kind, pathText(), std::move(message)};
}

std::string CodingState::pathText() const {
    std::string out;
    for (const auto& segment : path) {
        if (!segment.empty() && segment.front() == '[') {
            out += segment;
        } else {
            if (!out.empty()) out.push_back('.');
            out += segment;
        }
    }
    return out;
}

namespace detail {

std::string indexSegment(std::size_t index) { return "[" + std::to_string(index) + "]"; }

void failKind(State& state, const JsonValue& found, const char* expected) {
    state.fail(CodingError::Kind::typeMismatch,
               std::string("expected ") + expected + " but found " + JsonValue::describe(found.kind()));
}

}  // namespace detail
}  // namespace orbelan::platform::json
