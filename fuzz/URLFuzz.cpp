// Reads arbitrary text as a URL (alone and against a base), as URL components and as percent-encoded
// text, as the kit does with container, tracker and passback addresses. A URL that parses prints as text
// that parses back to the same URL; query items survive being written back; percent-encoding any bytes
// gives text that decodes back to them exactly when they are valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/net/CharacterSet.h"
#include "platform/net/URL.h"
#include "platform/net/URLComponents.h"

namespace {

using namespace orbelan::platform;

void require(bool condition) {
    if (!condition) std::abort();
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The URL reads back from its own text as itself, and every accessor answers.
void checkURL(const URL& url) {
    auto again = URL::parse(url.absoluteString());
    require(again && *again == url);
    (void)url.scheme();
    (void)url.host();
    (void)url.port();
    (void)url.userInfo();
    (void)url.path();
    (void)url.query();
    (void)url.fragment();
    (void)url.lastPathComponent();
}

void checkComponents(URLComponents components, std::string_view text) {
    auto items = components.queryItems();
    if (items) {
        URLComponents written = components;
        written.setQueryItems(items);
        require(written.queryItems() == items);
        auto url = written.url();
        require(url.has_value());
        checkURL(*url);
    }
    if (components.setPercentEncodedQuery(std::string(text))) {
        require(components.percentEncodedQuery() == std::string(text));
        auto url = components.url();
        require(url.has_value());
        checkURL(*url);
    }
}

void checkPercentEncoding(std::string_view text, const CharacterSet& allowed) {
    const std::string encoded = addingPercentEncoding(text, allowed);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(encoded[i]);
        if (c == '%' && !allowed.contains(c)) {
            require(i + 2 < encoded.size() && isHex(encoded[i + 1]) && isHex(encoded[i + 2]));
            i += 2;
            continue;
        }
        require(allowed.contains(c));
    }
    auto decoded = removingPercentEncoding(encoded);
    if (isValidUTF8(text)) {
        require(decoded && *decoded == text);
    } else {
        require(!decoded);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto url = URL::parse(text)) {
        checkURL(*url);
        checkURL(url->appendingPathComponent(text));
    }
    static const URL base = *URL::parse("https://ads.example.com/v1/container/key?x=1#top");
    if (auto resolved = URL::parse(text, base)) checkURL(*resolved);
    checkURL(base.appendingPathComponent(text));
    if (auto components = URLComponents::parse(text)) checkComponents(*components, text);

    static const CharacterSet querySet = CharacterSet::urlQueryAllowed();
    static const CharacterSet itemSet = querySet.removing("&#=");
    static const CharacterSet pathSet = CharacterSet::urlPathAllowed();
    for (const CharacterSet* allowed : {&querySet, &itemSet, &pathSet}) checkPercentEncoding(text, *allowed);

    auto decoded = removingPercentEncoding(text);
    if (decoded) require(hasValidPercentEscapes(text) && isValidUTF8(*decoded));
    return 0;
}
