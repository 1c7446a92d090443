// Reads arbitrary bytes as the header block of an HTTP answer, line by line as the transport hands it
// over: status lines (interim and final), fields, folded continuations, blank lines, and lines of any size.
// Every field kept has a trimmed name without colon and a trimmed value, can be looked up by its name, and
// the result does not depend on whether lines end in CR LF or LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/HTTPResponseHead.h"

namespace {

using orbelan::platform::HTTPResponseHead;

void require(bool condition) {
    if (!condition) std::abort();
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool trimmedText(std::string_view text) {
    if (text.empty()) return true;
    return !isBlank(text.front()) && !isBlank(text.back()) && text.back() != '\r' &&
           text.find('\n') == std::string_view::npos;
}

// The lines of text, each with its line feed, the last one possibly without.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

HTTPResponseHead read(const std::vector<std::string_view>& lines) {
    HTTPResponseHead head;
    for (auto line : lines) head.addLine(line);
    return head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lines = linesOf(text);
    const HTTPResponseHead head = read(lines);

    require(head.statusCode() >= 0 && head.statusCode() <= 999);
    for (const auto& [name, value] : head.headerFields().all()) {
        require(trimmedText(name) && name.find(':') == std::string::npos);
        require(trimmedText(value));
        require(head.headerFields().value(name) == value);
    }

    // The same block with bare line feeds reads the same.
    std::vector<std::string> bare;
    bare.reserve(lines.size());
    for (auto line : lines) {
        std::string copy(line);
        if (copy.size() >= 2 && copy.ends_with("\r\n")) copy.erase(copy.size() - 2, 1);
        bare.push_back(std::move(copy));
    }
    const HTTPResponseHead again = read(std::vector<std::string_view>(bare.begin(), bare.end()));
    require(again.statusCode() == head.statusCode());
    require(again.headerFields().all() == head.headerFields().all());

    // One line of any size, as a transport that does not split would hand it over.
    HTTPResponseHead whole;
    whole.addLine(text);
    return 0;
}
