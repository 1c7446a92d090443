/*
 * Checks URL parsing, resolution and rebuilding, query editing, percent encoding and header
 * storage against literal expected results. Most URL tests loop over a table, with SCOPED_TRACE
 * naming the entry that failed, and compare the rebuilt text as well as the separate parts.
 * Several feed the produced text back into the parser, because a URL that prints well but reads
 * back differently would send a request elsewhere. The tests share no state. Within the query and
 * header tests the order of calls matters, since later checks build on earlier edits to the same
 * object.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/net/CharacterSet.h"
#include "platform/net/HTTPHeaderFields.h"
#include "platform/net/URL.h"
#include "platform/net/URLComponents.h"
#include "platform/net/URLRequest.h"

namespace orbelan::platform {
namespace {

struct ParseCase {
    std::string text;
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

TEST(URLTest, ParsesReferencesIntoTheirParts) {
    const std::vector<ParseCase> cases = {
        {"https://api.example.com/v1/container?key=1#top", "https", "api.example.com", std::nullopt, "/v1/container",
         "key=1", "top"},
        {"HTTP://Example.com:8080", "http", "Example.com", 8080, "", std::nullopt, std::nullopt},
        {"http://user:pw@127.0.0.1:0/a%20b?", "http", "127.0.0.1", 0, "/a%20b", "", std::nullopt},
        {"http://[::1]:443/x", "http", "::1", 443, "/x", std::nullopt, std::nullopt},
        {"file:///etc/passwd", "file", "", std::nullopt, "/etc/passwd", std::nullopt, std::nullopt},
        {"mailto:someone@example.com", "mailto", std::nullopt, std::nullopt, "someone@example.com", std::nullopt,
         std::nullopt},
        {"relative/path?q=a/b?c", std::nullopt, std::nullopt, std::nullopt, "relative/path", "q=a/b?c", std::nullopt},
        {"//cdn.example.com/ad.js", std::nullopt, "cdn.example.com", std::nullopt, "/ad.js", std::nullopt,
         std::nullopt},
        {"?only=query", std::nullopt, std::nullopt, std::nullopt, "", "only=query", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        // Port 0 and an explicit 443 are reported as written; only a URL without a port gives an
        // empty optional.
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(URLTest, RefusesEmptyTextAndCharactersThatMustBeEncoded) {
    const std::vector<std::string> refused = {
        "",
        "http://a.com/a b",
        "http://a.com/\x01",
        "http://a.com/\x7f",
        "http://a.com/caf\xc3\xa9",
        "http://a.com/<",
        "http://a.com/>",
        "http://a.com/\"",
        "http://a.com/{",
        "http://a.com/}",
        "http://a.com/|",
        "http://a.com/\\",
        "http://a.com/^",
        "http://a.com/`",
        "http://a.com/%zz",
        "http://a.com/%4",
        "http://a.com/x#a#b",
        "http://[::1/",
        "http://a.com:99999/",
        "http://a.com:8a/",
        "http://a.com/[x]",
        std::string("http://a.com/\0", 14),
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::parse(text));
    }
}

TEST(URLTest, TakingTheTextGivesTheSameURLAsCopyingIt) {
    // Short texts live inside the string object and move with it; the URL must still find its parts.
    const std::vector<std::string> texts = {
        "a:b",
        "?q",
        "#f",
        "//h",
        "//h:/p",
        "http://h:/x?y#z",
        "http://[::1]:/x",
        "http://u@h:8/p?q#f",
        "https://tracking.example.com/v1/events/impression?campaign=1234&creative=5678#top",
        "http://a.com/a b",
        "http://a.com/%zz",
        "",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const auto copied = URL::parse(text);
        const auto taken = URL::parseTaking(std::string(text));
        // Both forms must agree on refusal too, so this is asserted before the skip below; past
        // that point both optionals hold a value and can be dereferenced.
        ASSERT_EQ(copied.has_value(), taken.has_value());
        if (!copied) continue;
        EXPECT_EQ(taken->absoluteString(), copied->absoluteString());
        EXPECT_EQ(taken->scheme(), copied->scheme());
        EXPECT_EQ(taken->userInfo(), copied->userInfo());
        EXPECT_EQ(taken->host(), copied->host());
        EXPECT_EQ(taken->port(), copied->port());
        EXPECT_EQ(taken->path(), copied->path());
        EXPECT_EQ(taken->query(), copied->query());
        EXPECT_EQ(taken->fragment(), copied->fragment());
    }
    // An empty port is dropped from the text.
    EXPECT_EQ(URL::parseTaking("http://h:/x?y#z")->absoluteString(), "http://h/x?y#z");
    EXPECT_EQ(URL::parse("//h:/p")->absoluteString(), "//h/p");
}

TEST(URLTest, ResolvesRelativeReferencesAgainstABase) {
    // The normal examples of RFC 3986 section 5.4.1.
    const auto base = URL::parse("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    // A relative path replaces what follows the last slash of the base path, so "g" turns /b/c/d;p
    // into /b/c/g. "?y" keeps the whole base path, and "#s" keeps the base query as well. Each
    // ".." removes one directory, and surplus ones are ignored: "../../../g" climbs past the root
    // and still gives /g.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"g/../h", "http://a/b/c/h"},
    };
    for (const auto& [reference, expected] : cases) {
        SCOPED_TRACE(reference);
        // The table lists the base itself as the result for an empty reference, but that value is
        // not compared, as this branch handles the entry first.
        if (reference.empty()) {
            EXPECT_FALSE(URL::parse(reference, *base));  // empty text is never a URL
            continue;
        }
        auto url = URL::parse(reference, *base);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), expected);
    }
    // Having a base does not relax the character rules: a raw space is still refused.
    EXPECT_FALSE(URL::parse("a b", *base));
}

// The component goes at the end of the path, ahead of any query or fragment, with one slash at the
// join whether the base, the component, both or neither supplies it. Slashes inside the component
// still separate segments, but "?", "#" and "%" are encoded so that they stay part of the path. An
// empty component only adds the trailing slash.
TEST(URLTest, AppendingAPathComponentEncodesWhatWouldChangeTheURL) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"https://a.com/api", "v1/container", "https://a.com/api/v1/container"},
        {"https://a.com/api/", "x", "https://a.com/api/x"},
        {"https://a.com/api/", "/x", "https://a.com/api/x"},
        {"https://a.com", "x", "https://a.com/x"},
        {"https://a.com/p?q=1#f", "x", "https://a.com/p/x?q=1#f"},
        {"https://a.com/p", "a?b#c%d e\x01", "https://a.com/p/a%3Fb%23c%25d%20e%01"},
        {"https://a.com/p", "caf\xc3\xa9<>", "https://a.com/p/caf%C3%A9%3C%3E"},
        {"https://a.com/p", "", "https://a.com/p/"},
    };
    for (const auto& [base, component, expected] : cases) {
        SCOPED_TRACE(base + " + " + component);
        auto url = URL::parse(base);
        ASSERT_TRUE(url);
        auto appended = url->appendingPathComponent(component);
        EXPECT_EQ(appended.absoluteString(), expected);
        // A failed parse yields an empty optional, which never equals a URL, so this line checks
        // both that the result is parseable and that its text is unchanged.
        EXPECT_EQ(URL::parse(appended.absoluteString()), appended);
    }
    EXPECT_EQ(URL::parse("https://a.com/p/caf%C3%A9")->lastPathComponent(), "caf\xc3\xa9");
}

TEST(URLTest, APathIsNeverWrittenAsAnAuthorityOrAScheme) {
    const auto base = URL::parse("https://ads.example.com/v1/x");
    ASSERT_TRUE(base);
    struct Case {
        const char* name;
        std::optional<URL> url;
        std::string text;
        std::optional<std::string> host;
    };
    const std::vector<Case> cases = {
        {"dot segments that leave a double slash", URL::parse("http:/.//evil.example/x", *base),
         "http:/.//evil.example/x", std::nullopt},
        {"a relative path that climbs to a double slash", URL::parse("/a/..//evil.example", *base),
         "https://ads.example.com//evil.example", "ads.example.com"},
        {"a component appended to an empty path", URL::parse("mailto:")->appendingPathComponent("//evil.example"),
         "mailto:/.//evil.example", std::nullopt},
        {"a component with a colon appended to a relative reference", URL::parse("?q")->appendingPathComponent("a:b"),
         "./a:b?q", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.url);
        EXPECT_EQ(c.url->absoluteString(), c.text);
        EXPECT_EQ(c.url->host(), c.host);
        auto again = URL::parse(c.url->absoluteString());
        ASSERT_TRUE(again);
        // Equality looks at the text alone, so host, scheme and path are compared separately below
        // to catch parts that disagree with the text they came from.
        EXPECT_EQ(*again, *c.url);
        EXPECT_EQ(again->host(), c.host);
        EXPECT_EQ(again->scheme(), c.url->scheme());
        EXPECT_EQ(again->path(), c.url->path());
    }
}

TEST(URLTest, EqualityComparesTheText) {
    EXPECT_EQ(URL::parse("http://a.com/x"), URL::parse("http://a.com/x"));
    EXPECT_NE(URL::parse("http://a.com/x"), URL::parse("http://a.com/x/"));
    // No normalisation takes place: an empty query still counts, so a trailing "?" makes a
    // different URL.
    EXPECT_NE(URL::parse("http://a.com/x"), URL::parse("http://a.com/x?"));
}

TEST(URLComponentsTest, ReadsAndWritesQueryItems) {
    auto components = URLComponents::parse("https://a.com/p?a=1&b&c=&d=x%20y%2By+z&&e=f=g");
    ASSERT_TRUE(components);
    auto items = components->queryItems();
    ASSERT_TRUE(items);
    // Items are split at "&" and then at the first "=" only, so "e=f=g" has the value "f=g". "b"
    // has no value while "c=" has an empty one, and the gap in "&&" yields an item with an empty
    // name. "%2B" and "+" both read as a plus; "+" is not turned into a space.
    const std::vector<URLQueryItem> expected = {
        {"a", "1"}, {"b", std::nullopt}, {"c", ""}, {"d", "x y+y+z"}, {"", std::nullopt}, {"e", "f=g"},
    };
    EXPECT_EQ(*items, expected);

    // In a name "=" must be encoded, or the split would come too early. In a value it may stay,
    // because only the first "=" separates. "&" and "#" are encoded in either place.
    components->setQueryItems(std::vector<URLQueryItem>{{"k&=", "v&=# +/?"}, {"bare", std::nullopt}});
    EXPECT_EQ(components->percentEncodedQuery(), "k%26%3D=v%26=%23%20+/?&bare");
    EXPECT_EQ(components->url()->absoluteString(), "https://a.com/p?k%26%3D=v%26=%23%20+/?&bare");
    auto reread = URLComponents::parse(components->url()->absoluteString())->queryItems();
    EXPECT_EQ((*reread)[0], (URLQueryItem{"k&=", "v&=# +/?"}));

    // An empty list leaves an empty query, so the "?" remains; nullopt removes the query together
    // with its "?".
    components->setQueryItems(std::vector<URLQueryItem>{});
    EXPECT_EQ(components->url()->absoluteString(), "https://a.com/p?");
    components->setQueryItems(std::nullopt);
    EXPECT_EQ(components->url()->absoluteString(), "https://a.com/p");
    EXPECT_FALSE(components->queryItems());
}

TEST(URLComponentsTest, SetsOnlyAWellFormedPercentEncodedQuery) {
    auto components = URLComponents::parse("http://a.com/p?old=1");
    ASSERT_TRUE(components);
    EXPECT_TRUE(components->setPercentEncodedQuery("old=1&new=%20x"));
    EXPECT_EQ(components->url()->absoluteString(), "http://a.com/p?old=1&new=%20x");
    // A refused value must leave the previous query in place, so the expected URL is the same on
    // every pass.
    for (const std::string bad : {"a b", "a#b", "%zz", "%4", "a\nb"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(components->setPercentEncodedQuery(bad));
        EXPECT_EQ(components->url()->absoluteString(), "http://a.com/p?old=1&new=%20x");
    }
    EXPECT_TRUE(components->setPercentEncodedQuery(std::nullopt));
    EXPECT_EQ(components->url()->absoluteString(), "http://a.com/p");
    EXPECT_FALSE(URLComponents::parse(""));
}

TEST(PercentEncodingTest, EncodesEveryByteOutsideTheSetInUpperCaseHex) {
    const auto keySet = CharacterSet::urlQueryAllowed().removing(":#[]@!$&'()*+,;=");
    EXPECT_EQ(addingPercentEncoding("a b/?&=#\xc3\xa9~", keySet), "a%20b/?%26%3D%23%C3%A9~");
    // The key set still lets "/" and "?" through; the value set removes them too, which is why "?"
    // stays in the first result and becomes %3F in the second.
    const auto valueSet = keySet.removing("!*'();:@&=+$,/?%#[]");
    EXPECT_EQ(addingPercentEncoding("a b/?-._~", valueSet), "a%20b%2F%3F-._~");
    // Encoding works byte by byte and accepts input that is not UTF-8. The explicit length 2 keeps
    // the zero byte in the string.
    EXPECT_EQ(addingPercentEncoding(std::string("\xff\x00", 2), valueSet), "%FF%00");
    EXPECT_TRUE(CharacterSet::urlQueryAllowed().contains('?'));
    EXPECT_FALSE(CharacterSet::urlPathAllowed().contains('?'));

    EXPECT_EQ(removingPercentEncoding("a%20b%C3%A9"), "a b\xc3\xa9");
    EXPECT_FALSE(removingPercentEncoding("%zz"));
    EXPECT_FALSE(removingPercentEncoding("%C3"));  // not UTF-8
}

TEST(HTTPHeaderFieldsTest, NamesCompareWithoutCase) {
    URLRequest request(*URL::parse("https://a.com"));
    request.setValue("text/plain", "Content-Type");
    request.setValue("application/json", "content-type");
    EXPECT_EQ(request.value("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(request.headerFields.size(), 1u);
    // Replacing a value keeps the spelling of the name that was stored first.
    EXPECT_EQ(request.headerFields.all()[0].first, "Content-Type");
    request.addValue("a", "X-List");
    request.addValue("b", "x-list");
    EXPECT_EQ(request.value("X-LIST"), "a,b");
    request.headerFields.remove("x-LIST");
    EXPECT_FALSE(request.value("X-List"));
    EXPECT_EQ(request.timeoutInterval, 60.0);
    EXPECT_EQ(request.httpMethod, "GET");

    HTTPHeaderFields a, b;
    a.set("A", "1");
    a.set("B", "2");
    b.set("b", "2");
    b.set("a", "1");
    // Two sets of fields are equal regardless of insertion order and the case of the names.
    EXPECT_EQ(a, b);
}

TEST(HTTPHeaderFieldsTest, ManyFieldsKeepTheirOrderAndAreFoundAfterRemovals) {
    HTTPHeaderFields fields;
    constexpr int kFields = 3000;
    for (int i = 0; i < kFields; ++i) fields.add("X-F" + std::to_string(i), std::to_string(i));
    fields.add("x-f7", "again");
    ASSERT_EQ(fields.size(), static_cast<std::size_t>(kFields));
    // Removals from the front, the middle and the end move the fields after them.
    for (const char* name : {"x-f0", "X-F1500", "X-F2999", "X-F1500"}) fields.remove(name);
    EXPECT_EQ(fields.size(), static_cast<std::size_t>(kFields - 3));
    for (int i : {0, 1500, 2999}) EXPECT_FALSE(fields.contains("x-f" + std::to_string(i))) << i;
    // Indexes 1, 7 and 1499 lie before the middle gap, 1501 and 2998 after it, so these fields
    // have moved by one and two places. A lookup using positions from before the removals would
    // return a neighbour's value.
    for (int i : {1, 7, 1499, 1501, 2998}) {
        const auto expected = i == 7 ? std::string("7,again") : std::to_string(i);
        EXPECT_EQ(fields.value("X-f" + std::to_string(i)), expected) << i;
    }
    EXPECT_EQ(fields.all().front().first, "X-F1");
    // With X-F0 gone, X-F1499 sits at index 1498; with X-F1500 gone as well, X-F1501 comes next at
    // 1499.
    EXPECT_EQ(fields.all()[1499].first, "X-F1501");
    EXPECT_EQ(fields.all().back().first, "X-F2998");
    fields.set("x-F1", "one");
    // Continuing a value joins with a space, whereas adding to an existing name joins with a
    // comma.
    fields.continueValue("X-F2998", "more");
    EXPECT_EQ(fields.value("X-F1"), "one");
    EXPECT_EQ(fields.value("x-f2998"), "2998 more");
    fields.add("New", "n");
    EXPECT_EQ(fields.all().back(), HTTPHeaderFields::Field("New", "n"));
}

}  // namespace
}  // namespace orbelan::platform
