#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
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
    /// As parse(text), keeping text's own storage for the URL when it needs no change.
    static std::optional<URL> parseTaking(std::string&& text);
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
    /// The scheme, host and port as written, as views into absoluteString(); read without copying them.
    struct WrittenOrigin {
        /// The scheme in its own letter case; empty when absent.
        std::string_view scheme;
        /// The host, IPv6 brackets kept; empty when absent.
        std::string_view host;
        /// The explicit port's digits; empty when absent.
        std::string_view port;
        /// Whether the URL has an authority (and so a host, possibly empty).
        bool hasHost = false;
    };
    /// The scheme, host and port of this URL as written.
    WrittenOrigin writtenOrigin() const;
    /// The percent-encoded user information before "@" ("user" or "user:password"), if any.
    std::optional<std::string> userInfo() const;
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

    // Views of the pieces of a URL reference, in the order they are written.
    struct Pieces {
        std::optional<std::string_view> scheme;    // as written
        std::optional<std::string_view> userInfo;  // only with an authority
        std::optional<std::string_view> host;  // as written, brackets kept; present exactly when there is an authority
        std::optional<std::string_view> port;  // digits, only with an authority
        std::string_view path;
        std::optional<std::string_view> query;
        std::optional<std::string_view> fragment;
    };
    // Where a piece sits in text_; an absent piece has the length kAbsent.
    struct Span {
        std::uint32_t start = 0;
        std::uint32_t length = 0;
    };
    static constexpr std::uint32_t kAbsent = UINT32_MAX;

    // The pieces of text, or nothing when it is no URL reference.
    static std::optional<Pieces> split(std::string_view text);
    // A URL of text, which holds the same characters as source: the pieces are views into source, and
    // source is already their composition.
    static URL adopting(std::string_view source, const Pieces& pieces, std::string text);
    // A URL whose text is composed from the pieces.
    static URL composed(const Pieces& pieces);
    // Views of this URL's pieces into its text.
    Pieces pieces() const;
    std::optional<std::string_view> piece(Span span) const;

    // One text, one allocation: the pieces are spans of it.
    std::string text_;
    Span scheme_{0, kAbsent};
    Span userInfo_{0, kAbsent};
    Span host_{0, kAbsent};
    Span port_{0, kAbsent};
    Span path_{0, 0};
    Span query_{0, kAbsent};
    Span fragment_{0, kAbsent};
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
