#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Export.h"

namespace orbelan::platform {

/// A parsed URL reference (RFC 3986), absolute or relative; holds only legal, already-encoded text.
class ORBELAN_EXPORT URL {
public:
    /// The empty relative reference; a placeholder that containers and decoders fill in.
    URL() = default;
    /// Parses text as a URL reference; nothing for empty text or characters that must be percent-encoded.
    static std::optional<URL> parse(std::string_view text);
    /// Parses text as a reference and resolves it against base (RFC 3986 section 5).
    static std::optional<URL> parse(std::string_view text, const URL& base);

    /// The whole URL as text.
    const std::string& absoluteString() const { return text_; }
    /// The scheme in lower case, absent for a relative reference.
    std::optional<std::string> scheme() const;
    /// The host as written (percent-encoded), absent when the URL has no authority; IPv6 hosts lose their brackets.
    std::optional<std::string> host() const;
    /// The explicit port, if any.
    std::optional<int> port() const;
    /// The percent-encoded user information before "@" ("user" or "user:password"), if any.
    std::optional<std::string> userInfo() const { return userInfo_; }
    /// The percent-encoded path, possibly empty.
    std::string path() const;
    /// The percent-encoded query without "?", absent when there is none.
    std::optional<std::string> query() const;
    /// The percent-encoded fragment without "#", absent when there is none.
    std::optional<std::string> fragment() const;
    /// The last path segment with percent-escapes decoded: "/" for the root path, empty for an empty path.
    std::string lastPathComponent() const;

    /// This URL with the component appended to its path after a "/"; in the component "?", "#", "%",
    /// spaces, controls and other characters illegal in a path are percent-encoded ("/" is kept).
    URL appendingPathComponent(std::string_view component) const;

    /// URLs are equal when their texts are.
    friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

private:
    friend class URLComponents;

    static std::optional<URL> parseReference(std::string_view text);
    void recompose();

    std::optional<std::string> scheme_;    // lower case
    std::optional<std::string> userInfo_;  // only with an authority
    std::optional<std::string> host_;      // as written, brackets kept; present exactly when there is an authority
    std::optional<std::string> port_;      // digits, only with an authority
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::string text_;
};

}  // namespace orbelan::platform
