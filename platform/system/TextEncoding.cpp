/*
 * Gives each encoding a fixed display name; a number cast to the enumeration that matches no
 * enumerator comes out as "Unknown".
 */
#include "platform/system/TextEncoding.h"

namespace orbelan::platform {

std::string_view displayName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::ascii: return "Western (ASCII)";
        case TextEncoding::utf8: return "Unicode (UTF-8)";
        case TextEncoding::isoLatin1: return "Western (ISO Latin 1)";
        case TextEncoding::utf16: return "Unicode (UTF-16)";
    }
    return "Unknown";
}

}  // namespace orbelan::platform
