/*
 * Builds the command in pieces: the URL, the method, the headers, then the body, with their values
 * quoted by shellWord and the pieces joined at the end. A request without a URL gives an empty
 * string.
 */
#include "orbelan/Networking/Client/CurlString.h"

#include <string_view>
#include <vector>

#include "platform/net/CharacterSet.h"

namespace orbelan {
namespace {

// Single quotes make a shell word of anything; an embedded quote closes, escapes and reopens.
std::string shellWord(std::string_view text) {
    // For example, it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

std::string removingAll(std::string text, std::string_view piece) {
    // The search resumes at the cut, where the remaining text has moved up; an empty piece would
    // match there forever, so piece must hold at least one character.
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
    return text;
}

}  // namespace

std::string curlString(const platform::URLRequest& request) {
    if (!request.url) return "";
    std::vector<std::string> pieces;
    std::string first = "curl " + shellWord(request.url->absoluteString());
    // curl needs --head here, as -X HEAD would leave it waiting for a body that never comes.
    if (request.httpMethod == "HEAD") first += " --head";
    pieces.push_back(std::move(first));
    if (!request.httpMethod.empty() && request.httpMethod != "GET" && request.httpMethod != "HEAD") {
        pieces.push_back("-X " + shellWord(request.httpMethod));
    }
    for (const auto& [name, rawValue] : request.headerFields.all()) {
        if (name == "Cookie" || name == "charset") continue;
        std::string value = rawValue;
        if (name == "Content-Type") value = removingAll(value, "; charset=utf-8");
        // The rendering ends up in logs and bug reports: never show a credential.
        if (platform::headerNameEquals(name, "Authorization")) value = "***";
        pieces.push_back("-H " + shellWord(name + ": " + value));
    }
    if (request.httpBody) {
        std::string_view body(reinterpret_cast<const char*>(request.httpBody->data()), request.httpBody->size());
        // A body that is not valid UTF-8 is left out of the command.
        if (platform::isValidUTF8(body)) pieces.push_back("-d " + shellWord(body));
    }
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The backslash before the line break lets the shell read all the lines as one command.
        if (i > 0) out += " \\\n\t";
        out += pieces[i];
    }
    return out;
}

}  // namespace orbelan
