#pragma once

#include <string_view>

namespace orbelan::platform {

/// Whether the code point is white space or a newline: the Unicode separators (categories Zs, Zl
/// and Zp), tab, U+000A through U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t codePoint);

/// The text without the white space and newlines at either end; invalid UTF-8 is never trimmed.
std::string_view trimmingWhitespaceAndNewlines(std::string_view text);

}  // namespace orbelan::platform
