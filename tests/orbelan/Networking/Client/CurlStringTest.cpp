/*
 * Checks the shell command curlString writes for a URLRequest: the quoted URL first, then method,
 * headers and body. Each case pairs a request with the exact text expected, line breaks included.
 */
#include "orbelan/Networking/Client/CurlString.h"

#include <gtest/gtest.h>

using orbelan::curlString;
using orbelan::platform::URL;
using orbelan::platform::URLRequest;

namespace {

// The parse result is dereferenced unchecked, so pass only text that parses as a URL.
URLRequest requestFor(const char* url) { return URLRequest(*URL::parse(url)); }

TEST(CurlString, RendersMethodHeadersAndBodyAsShellWords) {
    struct Case {
        const char* name;
        URLRequest request;
        std::string expected;
    };
    auto get = requestFor("https://example.com/a?b=1");
    get.setValue("application/json", "Accept");

    auto head = requestFor("https://example.com/");
    head.httpMethod = "HEAD";

    auto post = requestFor("https://example.com/p");
    post.httpMethod = "POST";
    post.setValue("application/x-www-form-urlencoded; charset=utf-8", "Content-Type");
    // The expected command leaves this header out, while Authorization stays with its value masked
    // as ***.
    post.setValue("a=1", "Cookie");
    post.setValue("Bearer secret", "Authorization");
    // The apostrophe ends the quoted word, is written escaped, and a new quoted word begins: it's
    // becomes it'\''s.
    const std::string body = "{\"it's\":1}";
    post.httpBody = std::vector<std::uint8_t>(body.begin(), body.end());

    auto binary = requestFor("https://example.com/");
    binary.httpMethod = "PUT";
    // 0xff cannot occur in UTF-8, so this body has no text form and the command carries no -d.
    binary.httpBody = std::vector<std::uint8_t>{0xff, 0xfe};

    const std::vector<Case> cases = {
        {"get", get, "curl 'https://example.com/a?b=1' \\\n\t-H 'Accept: application/json'"},
        {"head", head, "curl 'https://example.com/' --head"},
        {"post", post,
         "curl 'https://example.com/p' \\\n\t-X 'POST' \\\n\t-H 'Content-Type: application/x-www-form-urlencoded' "
         "\\\n\t-H 'Authorization: ***' \\\n\t-d '{\"it'\\''s\":1}'"},
        {"body that is not text", binary, "curl 'https://example.com/' \\\n\t-X 'PUT'"},
        {"no URL", URLRequest(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(curlString(c.request), c.expected) << c.name;
}

}  // namespace
