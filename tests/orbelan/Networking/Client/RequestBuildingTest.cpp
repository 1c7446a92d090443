/*
 * Turns request descriptions into URL requests and compares the URL, body, headers and errors with
 * literal values, without starting a server. Tests of a whole build fill in a JsonRequest, pass it
 * to Session::urlRequest, directly or through built, and read the Result. The adapter tests skip
 * the session and call adapted on a single adapter, which ties a refusal or an overwritten header
 * to that adapter. The rest look at model encoding, the user agent text and the default pipeline
 * list. The death test at the end runs its builds in child processes, because they end the
 * process.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "TestRequests.h"
#include "orbelan/Networking/Client/AnyRequestAdapter.h"
#include "orbelan/Networking/Client/FormUrlEncodedParameterEncoder.h"
#include "orbelan/Networking/Client/HeaderAdapter.h"
#include "orbelan/Networking/Client/JSONParameterEncoder.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/Client/TokenAdapter.h"
#include "orbelan/Networking/Client/URLQueryEncoder.h"
#include "platform/device/DeviceInfo.h"

namespace orbelan {
namespace {

using platform::JsonValue;
using platform::URLRequest;
using test::JsonRequest;

std::string bodyText(const URLRequest& request) {
    return request.httpBody ? std::string(request.httpBody->begin(), request.httpBody->end()) : "<none>";
}

// Keeps the order in which headerFields.all() yields the fields, so the chain test can compare the
// sequence as well as the set of names.
std::vector<std::string> headerNames(const URLRequest& request) {
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headerFields.all()) names.push_back(name);
    return names;
}

// The ASSERT macros return void and cannot be used in a function with a result, so a failed build
// is recorded by EXPECT_TRUE and an empty URLRequest is returned in its place.
URLRequest built(const JsonRequest& request) {
    auto result = Session::urlRequest(request);
    EXPECT_TRUE(result.isSuccess()) << (result.isFailure() ? result.error().description() : "");
    return result.isSuccess() ? result.value() : URLRequest();
}

// The path "price" is what the failure test reads back to show that this very error came through
// the build.
platform::json::CodingError codingError() {
    return {platform::json::CodingError::Kind::invalidValue, "price", "number is not finite"};
}

TEST(RequestBuilding, MethodParametersAndContentTypeChooseTheEncoding) {
    // The keys are given as q, n but expected as n, q in the query, the form body and the JSON
    // body alike, so the expected texts do not follow the order written here.
    const Parameters parameters{{"q", "a b/c"}, {"n", 1}};
    struct Case {
        const char* name;
        HTTPMethod method;
        ContentType type;
        // nullopt means no parameters at all, while Parameters{} is present but empty. For a POST
        // the second still gives a body: "" as a form and "{}" as JSON.
        std::optional<RequestParameters> parameters;
        std::string url;
        std::string body;
        // nullopt demands that the header is absent, since it is compared with the optional that
        // value() returns.
        std::optional<std::string> contentType;
    };
    // The value "a b/c" shows that the two text encodings differ: the query escapes the slash and
    // gives a%20b%2Fc, the form body keeps it and gives a%20b/c. A GET uses the query even when
    // its content type is json.
    const std::vector<Case> cases = {
        {"GET with JSON content type uses the query", HTTPMethod::get, ContentType::json, parameters,
         "https://api.example.com/items?n=1&q=a%20b%2Fc", "<none>", "text/plain"},
        {"GET without parameters", HTTPMethod::get, ContentType::json, std::nullopt, "https://api.example.com/items",
         "<none>", "text/plain"},
        {"GET with empty parameters leaves the URL", HTTPMethod::get, ContentType::none, Parameters{},
         "https://api.example.com/items", "<none>", std::nullopt},
        {"POST form", HTTPMethod::post, ContentType::formUrlEncoded, parameters, "https://api.example.com/items",
         "n=1&q=a%20b/c", "application/x-www-form-urlencoded; charset=utf-8"},
        {"POST form with empty parameters", HTTPMethod::post, ContentType::formUrlEncoded, Parameters{},
         "https://api.example.com/items", "", "application/x-www-form-urlencoded; charset=utf-8"},
        {"POST JSON", HTTPMethod::post, ContentType::json, parameters, "https://api.example.com/items",
         "{\"n\":1,\"q\":\"a b/c\"}", "text/plain"},
        {"POST JSON with empty parameters", HTTPMethod::post, ContentType::json, Parameters{},
         "https://api.example.com/items", "{}", "text/plain"},
        {"DELETE without parameters and content type", HTTPMethod::delete_, ContentType::none, std::nullopt,
         "https://api.example.com/items", "<none>", std::nullopt},
    };
    for (const auto& c : cases) {
        JsonRequest request;
        request.httpMethod = c.method;
        request.type = c.type;
        request.requestParameters = c.parameters;
        auto urlRequest = built(request);
        EXPECT_EQ(urlRequest.url->absoluteString(), c.url) << c.name;
        EXPECT_EQ(urlRequest.httpMethod, toRaw(c.method)) << c.name;
        EXPECT_EQ(bodyText(urlRequest), c.body) << c.name;
        EXPECT_EQ(urlRequest.value("Content-Type"), c.contentType) << c.name;
        // The loop sets neither a cache policy nor a timeout, so every row must show this same
        // policy and the same 30 seconds.
        EXPECT_EQ(urlRequest.cachePolicy, platform::URLRequestCachePolicy::reloadIgnoringLocalCacheData) << c.name;
        EXPECT_EQ(urlRequest.timeoutInterval, 30.0) << c.name;
    }
}

TEST(RequestBuilding, ParametersThatCouldNotBeMadeFailBeforeAnythingIsSent) {
    // The three pairs lead to the JSON body, the form body and the query. All of them must report
    // a failed JSON encoding, even where no JSON would have been written.
    for (auto [method, type] :
         {std::pair{HTTPMethod::post, ContentType::json}, std::pair{HTTPMethod::post, ContentType::formUrlEncoded},
          std::pair{HTTPMethod::get, ContentType::json}}) {
        JsonRequest request;
        request.httpMethod = method;
        request.type = type;
        // The failure is stored in place of the parameter object and comes to light only when the
        // request is built.
        request.requestParameters = RequestParameters::failed(codingError());
        auto result = Session::urlRequest(request);
        ASSERT_TRUE(result.isFailure());
        // The error is unwrapped layer by layer: SDK error, request reason, encoding failure, then
        // the original CodingError. Each pointer is asserted non-null before the next step reads
        // through it.
        const auto* reason = result.error().ifRequestFailed();
        ASSERT_NE(reason, nullptr);
        const auto* failed = reason->ifJsonEncodingFailed();
        ASSERT_NE(failed, nullptr);
        ASSERT_NE(failed->error.as<platform::json::CodingError>(), nullptr);
        EXPECT_EQ(failed->error.as<platform::json::CodingError>()->path, "price");
    }
}

// A model takes part in encoding through its code template, which hands each field to the coder
// under a key. That key, "price", is the one looked up in the encoded object.
struct PriceModel {
    double price = 1.5;
    template <class C>
    void code(C& c) {
        c("price", price);
    }
};

TEST(RequestBuilding, ModelParametersEncodeOrCarryTheirError) {
    using Model = PriceModel;
    auto good = RequestParameters::encoding(Model{});
    ASSERT_NE(good.object(), nullptr);
    // fromDouble gives an optional, which is dereferenced here because 1.5 is finite and has an
    // exact decimal form.
    EXPECT_EQ(good.object()->at("price"), JsonValue(*platform::Decimal::fromDouble(1.5)));
    // JSON has no way to write infinity, so the encoding must hold an error and no object.
    auto bad = RequestParameters::encoding(Model{std::numeric_limits<double>::infinity()});
    EXPECT_EQ(bad.object(), nullptr);
    ASSERT_NE(bad.error(), nullptr);
}

TEST(RequestBuilding, ChainOrderPutsTokenLastAndSuffixAfterIt) {
    JsonRequest request;
    request.httpMethod = HTTPMethod::post;
    request.requestParameters = Parameters{{"a", 1}};
    request.auth = AuthenticationMethod::token("t0k");
    // Filled by reference while built runs the adapters, so it holds the header names as they
    // stood when the suffix was reached, before the suffix changed anything.
    std::vector<std::string> seenBySuffix;
    request.suffix = RequestAdapters{std::make_shared<AnyRequestAdapter>([&](URLRequest r) {
        seenBySuffix = headerNames(r);
        // setValue takes the value first and the field name second.
        r.setValue("override", "Accept");
        return Result<URLRequest>::success(std::move(r));
    })};
    auto urlRequest = built(request);
    // The first three fields come from the header adapter, Content-Type from the parameter
    // encoding and Authorization from the token. The suffix must see all five.
    const std::vector<std::string> order = {"Accept", "Cache-Control", "User-Agent", "Content-Type", "Authorization"};
    EXPECT_EQ(seenBySuffix, order);
    EXPECT_EQ(urlRequest.value("Authorization"), "Bearer t0k");
    // Nothing after the suffix writes Accept again, so its value replaces the default one.
    EXPECT_EQ(urlRequest.value("Accept"), "override");
    EXPECT_EQ(urlRequest.value("Cache-Control"), "private, no-store, no-cache, must-revalidate");
    EXPECT_EQ(urlRequest.value("User-Agent"), HeaderAdapter::defaultAdapter()->userAgent());
}

TEST(RequestBuilding, AFailingAdapterStopsTheChain) {
    JsonRequest request;
    request.auth = AuthenticationMethod::token("x");
    // A failed result alone would not show whether the second suffix adapter was still called, so
    // that adapter leaves a mark here.
    bool laterRan = false;
    request.suffix = RequestAdapters{
        std::make_shared<AnyRequestAdapter>([](URLRequest) {
            return Result<URLRequest>::failure(
                OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::invalidParameter()));
        }),
        std::make_shared<AnyRequestAdapter>([&](URLRequest r) {
            laterRan = true;
            return Result<URLRequest>::success(std::move(r));
        }),
    };
    auto result = Session::urlRequest(request);
    ASSERT_TRUE(result.isFailure());
    EXPECT_TRUE(result.error().ifRequestFailed()->isInvalidParameter());
    EXPECT_FALSE(laterRan);
}

TEST(RequestBuilding, PathAndPathQueriesShapeTheURL) {
    struct Case {
        const char* name;
        std::string base;
        std::string path;
        // nullopt leaves the query of the base URL alone, while a list replaces it. An empty list
        // therefore turns "?old=1" into a bare "?".
        std::optional<std::vector<platform::URLQueryItem>> queries;
        std::optional<RequestParameters> parameters;
        std::string url;
    };
    // Path queries are applied before parameters: "?old=1" with a=1 and the parameter b=2 becomes
    // "?a=1&b=2". In the last row the base has an empty query rather than none, so the joining
    // ampersand is still written and gives "?&b=2".
    const std::vector<Case> cases = {
        {"empty path keeps the base", "https://h.example/v1", "", std::nullopt, std::nullopt, "https://h.example/v1"},
        {"path appended as a component", "https://h.example/v1", "container/key", std::nullopt, std::nullopt,
         "https://h.example/v1/container/key"},
        {"path queries replace the old query, parameters follow", "https://h.example/v1?old=1", "",
         std::vector<platform::URLQueryItem>{{"a", "1"}}, Parameters{{"b", "2"}}, "https://h.example/v1?a=1&b=2"},
        {"empty path queries leave an empty query", "https://h.example/?old=1", "",
         std::vector<platform::URLQueryItem>{}, std::nullopt, "https://h.example/?"},
        {"an empty old query still gets its ampersand", "https://h.example/?", "", std::nullopt, Parameters{{"b", "2"}},
         "https://h.example/?&b=2"},
    };
    for (const auto& c : cases) {
        JsonRequest request;
        request.base = c.base;
        request.requestPath = c.path;
        request.queries = c.queries;
        request.requestParameters = c.parameters;
        EXPECT_EQ(built(request).url->absoluteString(), c.url) << c.name;
    }
}

TEST(RequestAdapters, RefuseWhatTheyCannotBuild) {
    // Only an absent token is refused. An empty string counts as a token and gives the header
    // value "Bearer " with nothing behind it.
    auto noToken = TokenAdapter(std::nullopt).adapted(URLRequest(*platform::URL::parse("https://h.example/")));
    ASSERT_TRUE(noToken.isFailure());
    EXPECT_TRUE(noToken.error().ifRequestFailed()->isLackOfAccessToken());

    auto empty = TokenAdapter(std::string()).adapted(URLRequest(*platform::URL::parse("https://h.example/")));
    ASSERT_TRUE(empty.isSuccess());
    EXPECT_EQ(empty.value().value("Authorization"), "Bearer ");

    // A default URLRequest has no URL, so there is no query to extend and the encoder must report
    // that.
    auto noURL = URLQueryEncoder(Parameters{{"a", 1}}).adapted(URLRequest());
    ASSERT_TRUE(noURL.isFailure());
    EXPECT_TRUE(noURL.error().ifRequestFailed()->isMissingURL());
}

TEST(RequestAdapters, HeaderAdapterOverwritesEarlierValues) {
    URLRequest request(*platform::URL::parse("https://h.example/"));
    // The lower-case name is deliberate: three fields remaining after the adapter ran show that
    // "accept" and "Accept" are one field, replaced and not added.
    request.setValue("text/html", "accept");
    request.setValue("max-age=1", "Cache-Control");
    request.setValue("curl", "User-Agent");
    auto adapted = HeaderAdapter("UA/1").adapted(request).value();
    EXPECT_EQ(adapted.headerFields.size(), 3u);
    EXPECT_EQ(adapted.value("Accept"), "application/json");
    EXPECT_EQ(adapted.value("Cache-Control"), "private, no-store, no-cache, must-revalidate");
    EXPECT_EQ(adapted.value("User-Agent"), "UA/1");
}

TEST(UserAgent, IsBuiltFromTheInfoDictionaryAndTheDevice) {
    // Model and system version are process-wide, so they are pinned for exact texts and reset at
    // the end to keep them from other tests.
    platform::DeviceInfo::setModel("iPhone");
    platform::DeviceInfo::setSystemVersion("17.2");
    // The dots of the system version become underscores, so 17.2 appears as 17_2, while the bundle
    // version 2.3 keeps its dot.
    EXPECT_EQ(makeUserAgent(
                  JsonValue::Object{{"CFBundleIdentifier", "com.example.app"}, {"CFBundleShortVersionString", "2.3"}}),
              "com.example.app/2.3 Universal SDK /1.1.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X)");
    // Entries that are not strings, here a number and a boolean, count as empty text. Only the
    // slash between identifier and version is left.
    EXPECT_EQ(makeUserAgent(JsonValue::Object{{"CFBundleIdentifier", 7}, {"CFBundleShortVersionString", true}}),
              "/ Universal SDK /1.1.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X)");
    platform::DeviceInfo::reset();
}

TEST(RequestPipelines, DefaultListHasTheRefreshRedirectorOnlyForTokens) {
    JsonRequest request;
    // No token is set yet, so the list holds just the status check and the JSON terminator.
    auto plain = request.pipelines();
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_NE(dynamic_cast<const BadHTTPStatusRedirector*>(plain[0].ifRedirector()), nullptr);
    EXPECT_NE(dynamic_cast<const JSONParsePipeline<JsonValue>*>(plain[1].ifTerminator()), nullptr);

    // A token puts the refresh redirector at the front and moves the other two back by one, so it
    // gets the answer before the status check does.
    request.auth = AuthenticationMethod::token("t");
    auto token = request.pipelines();
    ASSERT_EQ(token.size(), 3u);
    EXPECT_NE(dynamic_cast<const RefreshTokenRedirector*>(token[0].ifRedirector()), nullptr);
    EXPECT_NE(dynamic_cast<const BadHTTPStatusRedirector*>(token[1].ifRedirector()), nullptr);
    // Every default terminator shares the one process-wide decoder.
    auto* parser = dynamic_cast<const JSONParsePipeline<JsonValue>*>(token[2].ifTerminator());
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(parser->parser(), defaultJSONDecoder());
}

TEST(RequestBuildingDeathTest, ParametersWithoutContentTypeStopTheProcess) {
    // GET is not in the list because its parameters go into the query, which needs no content
    // type.
    for (auto method : {HTTPMethod::post, HTTPMethod::put, HTTPMethod::delete_}) {
        JsonRequest request;
        request.httpMethod = method;
        request.type = ContentType::none;
        request.requestParameters = Parameters{{"a", 1}};
        // The anchors cover the whole error output, so any further text fails the match. The
        // wording names POST for PUT and DELETE as well.
        EXPECT_DEATH((void)Session::urlRequest(request),
                     "^\\[OrbelanUniversalSDK\\] You must specify a contentType to use POST request\\.\n$");
    }
}

}  // namespace
}  // namespace orbelan
