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

// Characters that may appear unencoded somewhere in a URL reference; "[" and "]" are checked
// separately because they are legal only around an IPv6 host.
bool isLegalCharacter(char c) {
    static const CharacterSet legal = CharacterSet::urlQueryAllowed().adding("#[]%");
    return legal.contains(static_cast<unsigned char>(c));
}

bool hasBrackets(std::string_view text) { return text.find_first_of("[]") != std::string_view::npos; }

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            auto slash = output.rfind('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            auto next = input.find('/', input[0] == '/' ? 1 : 0);
            auto segment = input.substr(0, next);
            output.append(segment);
            input.remove_prefix(segment.size());
        }
    }
    return output;
}

}  // namespace

std::optional<URL> URL::parseReference(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), isLegalCharacter) || !hasValidPercentEscapes(text)) return std::nullopt;

    URL url;
    std::string_view rest = text;

    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    auto colon = rest.find(':');
    auto firstDelimiter = rest.find_first_of("/?#");
    if (colon != std::string_view::npos && colon > 0 && colon < firstDelimiter && isAlpha(rest[0]) &&
        std::all_of(rest.begin(), rest.begin() + colon,
                    [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; })) {
        url.scheme_ = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }

    auto hash = rest.find('#');
    if (hash != std::string_view::npos) {
        auto fragment = rest.substr(hash + 1);
        if (fragment.find('#') != std::string_view::npos || hasBrackets(fragment)) return std::nullopt;
        url.fragment_ = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    auto question = rest.find('?');
    if (question != std::string_view::npos) {
        auto query = rest.substr(question + 1);
        if (hasBrackets(query)) return std::nullopt;
        url.query_ = std::string(query);
        rest = rest.substr(0, question);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

        auto at = authority.rfind('@');
        if (at != std::string_view::npos) {
            auto userInfo = authority.substr(0, at);
            if (userInfo.find('@') != std::string_view::npos || hasBrackets(userInfo)) return std::nullopt;
            url.userInfo_ = std::string(userInfo);
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        std::string_view port;
        if (authority.starts_with("[")) {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            auto inside = host.substr(1, host.size() - 2);
            if (inside.empty() || !std::all_of(inside.begin(), inside.end(),
                                               [](char c) { return isHex(c) || c == ':' || c == '.'; })) {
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
            if (host.find(':') != std::string_view::npos || hasBrackets(host)) return std::nullopt;
        }
        if (!std::all_of(port.begin(), port.end(), isDigit) || port.size() > 5) return std::nullopt;
        if (!port.empty()) {
            int value = 0;
            std::from_chars(port.data(), port.data() + port.size(), value);
            if (value > 65535) return std::nullopt;
            url.port_ = std::string(port);
        }
        url.host_ = std::string(host);
    }
    if (hasBrackets(rest)) return std::nullopt;
    url.path_ = std::string(rest);
    // The pieces were cut from the text in order, so it is already their composition, unless an empty
    // port was dropped.
    if (url.host_ && !url.port_ && text.find(':', text.find("//") + 2) != std::string_view::npos) {
        url.recompose();
    } else {
        url.text_ = std::string(text);
    }
    return url;
}

std::optional<URL> URL::parse(std::string_view text) { return parseReference(text); }

std::optional<URL> URL::parse(std::string_view text, const URL& base) {
    auto reference = parseReference(text);
    if (!reference) return std::nullopt;
    const URL& r = *reference;

    // RFC 3986 section 5.2.2.
    URL target;
    if (r.scheme_) {
        target = r;
        target.path_ = removeDotSegments(r.path_);
    } else {
        if (r.host_) {
            target.userInfo_ = r.userInfo_;
            target.host_ = r.host_;
            target.port_ = r.port_;
            target.path_ = removeDotSegments(r.path_);
            target.query_ = r.query_;
        } else {
            if (r.path_.empty()) {
                target.path_ = base.path_;
                target.query_ = r.query_ ? r.query_ : base.query_;
            } else {
                if (r.path_.starts_with("/")) {
                    target.path_ = removeDotSegments(r.path_);
                } else {
                    std::string merged;
                    if (base.host_ && base.path_.empty()) {
                        merged = "/" + r.path_;
                    } else {
                        auto slash = base.path_.rfind('/');
                        merged = (slash == std::string::npos ? std::string() : base.path_.substr(0, slash + 1)) + r.path_;
                    }
                    target.path_ = removeDotSegments(merged);
                }
                target.query_ = r.query_;
            }
            target.userInfo_ = base.userInfo_;
            target.host_ = base.host_;
            target.port_ = base.port_;
        }
        target.scheme_ = base.scheme_;
    }
    target.fragment_ = r.fragment_;
    target.recompose();
    return target;
}

void URL::recompose() {
    // A path that the text would read back as something else is written in an equivalent form: without
    // an authority, "//" would start one ("http:/.//evil.example" resolved would become a host), and in a
    // reference without scheme a ":" in the first segment would make that segment a scheme.
    if (!host_ && path_.starts_with("//")) {
        path_.insert(0, "/.");
    } else if (!scheme_ && !host_ && path_.find(':') < path_.find('/')) {
        path_.insert(0, "./");
    }
    text_.clear();
    if (scheme_) text_.append(*scheme_).append(":");
    if (host_) {
        text_.append("//");
        if (userInfo_) text_.append(*userInfo_).append("@");
        text_.append(*host_);
        if (port_) text_.append(":").append(*port_);
    }
    text_.append(path_);
    if (query_) text_.append("?").append(*query_);
    if (fragment_) text_.append("#").append(*fragment_);
}

std::optional<std::string> URL::scheme() const {
    if (!scheme_) return std::nullopt;
    return lowered(*scheme_);
}

std::optional<std::string> URL::host() const {
    if (!host_) return std::nullopt;
    if (host_->starts_with("[")) return host_->substr(1, host_->size() - 2);
    return host_;
}

std::optional<int> URL::port() const {
    if (!port_) return std::nullopt;
    int value = 0;
    std::from_chars(port_->data(), port_->data() + port_->size(), value);
    return value;
}

std::string URL::path() const { return path_; }

std::optional<std::string> URL::query() const { return query_; }

std::optional<std::string> URL::fragment() const { return fragment_; }

std::string URL::lastPathComponent() const {
    std::string_view path = path_;
    while (path.size() > 1 && path.ends_with("/")) path.remove_suffix(1);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return removingPercentEncoding(last).value_or(std::string(last));
}

URL URL::appendingPathComponent(std::string_view component) const {
    // The component is plain text: escape everything a path may not hold, "%" included, so that
    // "?" and "#" can never start a query or fragment.
    static const CharacterSet allowed = CharacterSet::urlPathAllowed();
    std::string encoded = addingPercentEncoding(component, allowed);

    URL copy = *this;
    if (copy.path_.empty()) {
        if (copy.host_ && !encoded.starts_with("/")) copy.path_ = "/";
    } else if (!copy.path_.ends_with("/")) {
        copy.path_.push_back('/');
    }
    if (copy.path_.ends_with("/") && encoded.starts_with("/")) encoded.erase(0, 1);
    copy.path_.append(encoded);
    copy.recompose();
    return copy;
}

}  // namespace orbelan::platform
