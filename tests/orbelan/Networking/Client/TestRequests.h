/*
 * Gives tests request objects whose answers to the HTTP client are plain public members: a test
 * assigns a field and passes the object on, with no subclass of its own. The overrides read those
 * members at call time, and the base class steps in where no pipelines are set. Two ready forms
 * fix the answer type, JSON or text, and the text form also brings its own parser.
 */
#pragma once

// Request types with every requirement settable, shared by the HTTP client tests.

#include <optional>
#include <string>
#include <vector>

#include "orbelan/Networking/Client/Request.h"
#include "orbelan/Networking/Client/StringParsePipeline.h"

namespace orbelan::test {

template <class T>
struct ConfigurableRequest : Request<T> {
    HTTPMethod httpMethod = HTTPMethod::get;
    std::string base = "https://api.example.com";
    std::string requestPath = "items";
    std::optional<std::vector<platform::URLQueryItem>> queries;
    std::optional<RequestParameters> requestParameters;
    AuthenticationMethod auth = AuthenticationMethod::none();
    ContentType type = ContentType::json;
    std::optional<RequestAdapters> suffix;
    std::optional<std::vector<ResponsePipeline<T>>> prefix;
    std::optional<std::vector<ResponsePipeline<T>>> ownPipelines;
    double seconds = 30.0;

    HTTPMethod method() const override { return httpMethod; }
    // Parsed anew on each call, so base may change between calls; it must hold text that parses as
    // a URL.
    platform::URL baseURL() const override { return *platform::URL::parse(base); }
    std::string path() const override { return requestPath; }
    std::optional<std::vector<platform::URLQueryItem>> pathQueries() const override { return queries; }
    std::optional<RequestParameters> parameters() const override { return requestParameters; }
    AuthenticationMethod authentication() const override { return auth; }
    ContentType contentType() const override { return type; }
    std::optional<RequestAdapters> suffixAdapters() const override { return suffix; }
    std::optional<std::vector<ResponsePipeline<T>>> prefixPipelines() const override { return prefix; }
    // Unset falls back to the base class's list, while an empty vector counts as set and gives no
    // pipelines at all.
    std::vector<ResponsePipeline<T>> pipelines() const override {
        return ownPipelines ? *ownPipelines : Request<T>::pipelines();
    }
    double timeout() const override { return seconds; }
};

/// A request whose answer is JSON.
using JsonRequest = ConfigurableRequest<platform::JsonValue>;

/// A request whose answer is text.
struct TextRequest : ConfigurableRequest<std::string> {
    std::shared_ptr<const ResponsePipelineTerminator<std::string>> dataParser() const override {
        return std::make_shared<const StringParsePipeline>();
    }
};

}  // namespace orbelan::test
