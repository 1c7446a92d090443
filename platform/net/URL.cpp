/*
 * Splits URL text into pieces, checks them, and rebuilds or resolves them. split does the checking
 * and cuts views out of the text; adopting keeps the text and turns those views into offsets,
 * while composed writes new text from pieces and records offsets as it goes. Accessors read
 * through the spans into text_, so text and spans must be set together. Views handed to composed
 * have to stay alive until it returns, which matters where a path was built in a local string.
 */
#include "platform/net/URL.h"

#include <algorithm>
#include <charconv>

#include "platform/net/CharacterSet.h"

namespace orbelan::platform {

namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// Whether every character may appear unencoded somewhere in a URL reference and every "%" starts an
// escape; brackets tells whether "[" or "]" occur, which are checked separately because they are legal
// only around an IPv6 host.
bool legalCharacters(std::string_view text, bool& brackets) {
    static const CharacterSet legal = CharacterSet::urlQueryAllowed().adding("#[]%");
    bool percent = false;
    brackets = false;
    for (char c : text) {
        if (!legal.contains(static_cast<unsigned char>(c))) return false;
        percent |= c == '%';
        brackets |= c == '[' || c == ']';
    }
    // The second scan for malformed escapes runs only when the loop met a "%".
    return !percent || hasValidPercentEscapes(text);
}

// The first of "/", "?" and "#", or npos.
std::size_t firstDelimiterIn(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' || text[i] == '?' || text[i] == '#') return i;
    }
    return std::string_view::npos;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
    // Moves segments from input to output, each with its leading slash. "/a/b/../c" puts "/a" and
    // "/b" in output, then "/../" takes "/b" off again and leaves "/c" to read, which gives
    // "/a/c".
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            // Two of the three characters go: the second slash stays as the start of the next
            // segment.
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            // Size 3 means input is exactly "/..", which leaves the path ending in a slash:
            // "/a/b/.." becomes "/a/".
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            auto slash = output.rfind('/');
            // When output holds no slash it is emptied, so a ".." above the root has nothing more
            // to remove.
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search skips a leading slash, so each pass takes at least one character and the
            // loop ends, even on "//".
            auto next = input.find('/', input[0] == '/' ? 1 : 0);
            auto segment = input.substr(0, next);
            output.append(segment);
            input.remove_prefix(segment.size());
        }
    }
    return output;
}

}  // namespace

std::optional<URL::Pieces> URL::split(std::string_view text) {
    // Offsets and lengths are kept in 32 bits and kAbsent marks a missing piece, so a text must be
    // shorter than that value.
    if (text.empty() || text.size() >= kAbsent) return std::nullopt;
    bool anyBracket = false;
    if (!legalCharacters(text, anyBracket)) return std::nullopt;
    // Most URLs have no bracket at all: then no piece needs looking at for one.
    const auto hasBrackets = [anyBracket](std::string_view piece) {
        return anyBracket && piece.find_first_of("[]") != std::string_view::npos;
    };

    Pieces pieces;
    std::string_view rest = text;

    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    auto colon = rest.find(':');
    auto firstDelimiter = firstDelimiterIn(rest);
    // The colon must come before any delimiter: "a/b:c" has no scheme. A prefix that fails the
    // scheme rule, as in "1a:b", is not refused here but stays part of the path.
    if (colon != std::string_view::npos && colon > 0 && colon < firstDelimiter && isAlpha(rest[0]) &&
        std::all_of(rest.begin(), rest.begin() + colon,
                    [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; })) {
        pieces.scheme = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
    }

    // The fragment is cut off before the query is looked for, because a "?" after "#" belongs to
    // the fragment: "a#b?c" has no query.
    auto hash = rest.find('#');
    if (hash != std::string_view::npos) {
        auto fragment = rest.substr(hash + 1);
        if (fragment.find('#') != std::string_view::npos || hasBrackets(fragment)) return std::nullopt;
        pieces.fragment = fragment;
        rest = rest.substr(0, hash);
    }
    auto question = rest.find('?');
    if (question != std::string_view::npos) {
        auto query = rest.substr(question + 1);
        if (hasBrackets(query)) return std::nullopt;
        pieces.query = query;
        rest = rest.substr(0, question);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        // Without a slash the path is an empty view at the end of the text, not a default one:
        // adopting subtracts pointers and needs every piece to point into the source.
        rest = slash == std::string_view::npos ? rest.substr(rest.size()) : rest.substr(slash);

        auto at = authority.rfind('@');
        if (at != std::string_view::npos) {
            auto userInfo = authority.substr(0, at);
            // The split is at the last "@", so any other one ends up in userInfo and refuses the
            // text, as in "a@b@c".
            if (userInfo.find('@') != std::string_view::npos || hasBrackets(userInfo)) return std::nullopt;
            pieces.userInfo = userInfo;
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        std::string_view port;
        if (authority.starts_with("[")) {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            // The host keeps its brackets: "[::1]:80" gives the host "[::1]" and the port "80".
            // After the bracket only a colon may follow.
            host = authority.substr(0, close + 1);
            auto inside = host.substr(1, host.size() - 2);
            if (inside.empty() ||
                !std::all_of(inside.begin(), inside.end(), [](char c) { return isHex(c) || c == ':' || c == '.'; })) {
                return std::nullopt;
            }
            auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                port = after.substr(1);
            }
        } else {
            auto portColon = authority.rfind(':');
            if (portColon != std::string_view::npos) {
                host = authority.substr(0, portColon);
                port = authority.substr(portColon + 1);
            }
            // The last colon starts the port, so one left in the host, as in "h:1:2", means the
            // text is refused.
            if (host.find(':') != std::string_view::npos || hasBrackets(host)) return std::nullopt;
        }
        // Five digits at most keep the number within int below; "99999" gets that far and is then
        // refused by the range check. An empty port passes both tests.
        if (!std::all_of(port.begin(), port.end(), isDigit) || port.size() > 5) return std::nullopt;
        if (!port.empty()) {
            int value = 0;
            std::from_chars(port.data(), port.data() + port.size(), value);
            if (value > 65535) return std::nullopt;
            pieces.port = port;  // an empty port is dropped
        }
        pieces.host = host;
    }
    if (hasBrackets(rest)) return std::nullopt;
    pieces.path = rest;
    return pieces;
}

namespace {

// A path that the text would read back as something else is written in an equivalent form: without an
// authority, "//" would start one ("http:/.//evil.example" resolved would become a host), and in a
// reference without scheme a ":" in the first segment would make that segment a scheme.
template <class Pieces>
std::string_view safePathPrefix(const Pieces& p) {
    if (!p.host && p.path.starts_with("//")) return "/.";
    // find gives npos, the largest value, when there is no match: "a:b" needs the prefix (1 <
    // npos), "a/b:c" does not (3 < 1 fails), and a path with neither character compares npos with
    // itself.
    if (!p.scheme && !p.host && p.path.find(':') < p.path.find('/')) return "./";
    return {};
}

// The length of the pieces' texts and separators, without a safe path prefix: a parsed text is exactly
// this long unless an empty port was dropped.
template <class Pieces>
std::size_t piecesLength(const Pieces& p) {
    std::size_t length = p.path.size();
    if (p.scheme) length += p.scheme->size() + 1;
    if (p.host) {
        length += 2 + p.host->size();
        if (p.userInfo) length += p.userInfo->size() + 1;
        if (p.port) length += 1 + p.port->size();
    }
    if (p.query) length += 1 + p.query->size();
    if (p.fragment) length += 1 + p.fragment->size();
    return length;
}

}  // namespace

URL URL::adopting(std::string_view source, const Pieces& p, std::string text) {
    URL url;
    // Each offset is the distance from the start of source, so it holds in text wherever that
    // string's storage lies. The casts lose nothing because split limits the size.
    const auto span = [source](std::optional<std::string_view> piece) {
        return piece ? Span{static_cast<std::uint32_t>(piece->data() - source.data()),
                            static_cast<std::uint32_t>(piece->size())}
                     : Span{0, kAbsent};
    };
    url.scheme_ = span(p.scheme);
    url.userInfo_ = span(p.userInfo);
    url.host_ = span(p.host);
    url.port_ = span(p.port);
    url.path_ = span(p.path);
    url.query_ = span(p.query);
    url.fragment_ = span(p.fragment);
    url.text_ = std::move(text);
    return url;
}

URL URL::composed(const Pieces& p) {
    URL url;
    std::string& text = url.text_;
    const std::string_view prefix = safePathPrefix(p);
    text.reserve(prefix.size() + piecesLength(p));
    const auto put = [&text](std::string_view piece) {
        // The start is taken before appending, while size() is still the place where the piece
        // will go.
        const Span span{static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(piece.size())};
        text.append(piece);
        return span;
    };
    if (p.scheme) {
        url.scheme_ = put(*p.scheme);
        text.push_back(':');
    }
    if (p.host) {
        text.append("//");
        if (p.userInfo) {
            url.userInfo_ = put(*p.userInfo);
            text.push_back('@');
        }
        url.host_ = put(*p.host);
        if (p.port) {
            text.push_back(':');
            url.port_ = put(*p.port);
        }
    }
    if (prefix.empty()) {
        url.path_ = put(p.path);
    } else {
        // The span covers the prefix too, so path() returns what parsing the new text would give.
        // Resolving "/.//x" against "http:/y" leaves the path "//x" without a host, written as
        // "http:/.//x" with the path "/.//x".
        url.path_ =
            Span{static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(prefix.size() + p.path.size())};
        text.append(prefix).append(p.path);
    }
    if (p.query) {
        text.push_back('?');
        url.query_ = put(*p.query);
    }
    if (p.fragment) {
        text.push_back('#');
        url.fragment_ = put(*p.fragment);
    }
    return url;
}

std::optional<std::string_view> URL::piece(Span span) const {
    // Absent and empty differ: "a?" has a query of length 0, "a" has none.
    if (span.length == kAbsent) return std::nullopt;
    return std::string_view(text_).substr(span.start, span.length);
}

URL::Pieces URL::pieces() const {
    // The path can be dereferenced because path_ starts as an empty span, not an absent one, and
    // both builders give it a present piece.
    return Pieces{piece(scheme_), piece(userInfo_), piece(host_),    piece(port_),
                  *piece(path_),  piece(query_),    piece(fragment_)};
}

std::optional<URL> URL::parse(std::string_view text) {
    auto pieces = split(text);
    if (!pieces) return std::nullopt;
    // The pieces were cut from the text in order, so it is already their composition, unless an empty
    // port was dropped. A parsed text keeps its own path form.
    if (piecesLength(*pieces) != text.size()) return composed(*pieces);
    return adopting(text, *pieces, std::string(text));
}

std::optional<URL> URL::parseTaking(std::string&& text) {
    const std::string_view source = text;
    auto pieces = split(source);
    if (!pieces) return std::nullopt;
    if (piecesLength(*pieces) != source.size()) return composed(*pieces);
    std::string owned = std::move(text);  // the pieces' offsets in source hold in the moved text
    // adopting only subtracts the pointers behind source and the pieces and reads no characters
    // through them, so it does not matter that text has given up its contents.
    return adopting(source, *pieces, std::move(owned));
}

std::optional<URL> URL::parse(std::string_view text, const URL& base) {
    const auto reference = split(text);
    if (!reference) return std::nullopt;
    // r views text and b views base's own string; composed copies from both at the end.
    const Pieces& r = *reference;
    const Pieces b = base.pieces();

    // RFC 3986 section 5.2.2.
    Pieces target;
    std::string path;
    if (r.scheme) {
        target = r;
        path = removeDotSegments(r.path);
    } else {
        if (r.host) {
            target.userInfo = r.userInfo;
            target.host = r.host;
            target.port = r.port;
            path = removeDotSegments(r.path);
            target.query = r.query;
        } else {
            if (r.path.empty()) {
                path = b.path;
                // Reached by references such as "?q" or "#f". The base path is kept as it is, and
                // its query too unless the reference has one, even an empty one.
                target.query = r.query ? r.query : b.query;
            } else {
                if (r.path.starts_with("/")) {
                    path = removeDotSegments(r.path);
                } else {
                    std::string merged;
                    if (b.host && b.path.empty()) {
                        merged = "/";
                    } else {
                        auto slash = b.path.rfind('/');
                        // The base's last segment is replaced: "../c" against the path "/a/b"
                        // merges to "/a/../c" and becomes "/c". If the base path has no slash,
                        // merged starts empty.
                        if (slash != std::string_view::npos) merged = b.path.substr(0, slash + 1);
                    }
                    merged.append(r.path);
                    path = removeDotSegments(merged);
                }
                target.query = r.query;
            }
            target.userInfo = b.userInfo;
            target.host = b.host;
            target.port = b.port;
        }
        target.scheme = b.scheme;
    }
    // The base's fragment is not inherited, whichever branch was taken.
    target.fragment = r.fragment;
    // Assigned once path is final, because the target holds a view and a later change to the
    // string could move its storage.
    target.path = path;
    // Base and reference each fit the 32-bit spans, but their combination may not, so the size is
    // checked again.
    if (safePathPrefix(target).size() + piecesLength(target) >= kAbsent) return std::nullopt;
    return composed(target);
}

std::optional<std::string> URL::scheme() const {
    const auto scheme = piece(scheme_);
    if (!scheme) return std::nullopt;
    return lowered(*scheme);
}

URL::WrittenOrigin URL::writtenOrigin() const {
    return WrittenOrigin{piece(scheme_).value_or(std::string_view()), piece(host_).value_or(std::string_view()),
                         piece(port_).value_or(std::string_view()), host_.length != kAbsent};
}

std::optional<std::string> URL::userInfo() const {
    const auto userInfo = piece(userInfo_);
    if (!userInfo) return std::nullopt;
    return std::string(*userInfo);
}

std::optional<std::string> URL::host() const {
    auto host = piece(host_);
    if (!host) return std::nullopt;
    if (host->starts_with("[")) host = host->substr(1, host->size() - 2);
    return std::string(*host);
}

std::optional<int> URL::port() const {
    const auto port = piece(port_);
    if (!port) return std::nullopt;
    int value = 0;
    // The result needs no check for a port that came through split, which admits at most five
    // digits and no value above 65535.
    std::from_chars(port->data(), port->data() + port->size(), value);
    return value;
}

std::string URL::path() const { return std::string(*piece(path_)); }

std::optional<std::string> URL::query() const {
    const auto query = piece(query_);
    if (!query) return std::nullopt;
    return std::string(*query);
}

std::optional<std::string> URL::fragment() const {
    const auto fragment = piece(fragment_);
    if (!fragment) return std::nullopt;
    return std::string(*fragment);
}

std::string URL::lastPathComponent() const {
    std::string_view path = *piece(path_);
    while (path.size() > 1 && path.ends_with("/")) path.remove_suffix(1);
    // The loop above stops at one character, so "/" and "//" both end here, while "/a/b/" has
    // become "/a/b" and gives "b".
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Decoding follows the cut, so an escaped slash does not split: "/a%2Fb" gives "a/b". If the
    // bytes are not valid UTF-8, as with "%FF", the segment is returned still escaped.
    return removingPercentEncoding(last).value_or(std::string(last));
}

URL URL::appendingPathComponent(std::string_view component) const {
    // The component is plain text: escape everything a path may not hold, "%" included, so that
    // "?" and "#" can never start a query or fragment.
    static const CharacterSet allowed = CharacterSet::urlPathAllowed();
    std::string encoded = addingPercentEncoding(component, allowed);

    Pieces pieces = this->pieces();
    std::string path(pieces.path);
    if (path.empty()) {
        if (pieces.host && !encoded.starts_with("/")) path = "/";
    } else if (!path.ends_with("/")) {
        path.push_back('/');
    }
    // One slash is dropped where both sides bring one: "/a/" and "/b" give "/a/b".
    if (path.ends_with("/") && encoded.starts_with("/")) encoded.erase(0, 1);
    path.append(encoded);
    // pieces views the local path from here on, so path must stay unchanged until composed has
    // copied it; query and fragment are carried over after it.
    pieces.path = path;
    return composed(pieces);
}

}  // namespace orbelan::platform
