#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace orbelan::platform {

/// A set of ASCII characters, used to say which characters may stay unescaped in a part of a URL.
class CharacterSet {
public:
    /// The empty set.
    CharacterSet() = default;
    /// The set of the given ASCII characters (other bytes are ignored).
    explicit CharacterSet(std::string_view characters);

    /// Characters allowed unescaped in a URL query: unreserved, sub-delimiters, ":", "@", "/" and "?".
    static const CharacterSet& urlQueryAllowed();
    /// Characters allowed unescaped in a URL path: unreserved, sub-delimiters, ":", "@" and "/".
    static const CharacterSet& urlPathAllowed();
    /// Characters allowed unescaped in a URL fragment (the same as in a query).
    static const CharacterSet& urlFragmentAllowed();

    /// Whether the byte is in the set; bytes outside ASCII never are.
    bool contains(unsigned char c) const { return members_[c]; }
    /// A copy of this set without the given characters.
    CharacterSet removing(std::string_view characters) const;
    /// A copy of this set with the given ASCII characters added.
    CharacterSet adding(std::string_view characters) const;

    friend bool operator==(const CharacterSet&, const CharacterSet&) = default;

private:
    // One entry per byte value, so that a lookup needs no range check; bytes from 128 up stay false.
    std::array<bool, 256> members_{};
};

/// Writes every byte of text outside allowed as "%" and two upper-case hex digits (UTF-8 bytes one by one).
std::string addingPercentEncoding(std::string_view text, const CharacterSet& allowed);

/// As addingPercentEncoding, but a "%" that starts a two-digit hex escape stays, so text that is already
/// encoded keeps its escapes; a "%" that starts none becomes "%25".
std::string addingPercentEncodingKeepingEscapes(std::string_view text, const CharacterSet& allowed);

/// Decodes "%XX" escapes; nothing when an escape is malformed or the result is not valid UTF-8.
std::optional<std::string> removingPercentEncoding(std::string_view text);

/// Whether every "%" in text starts a two-digit hex escape.
bool hasValidPercentEscapes(std::string_view text);

/// Whether bytes form valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUTF8(std::string_view bytes);

}  // namespace orbelan::platform
