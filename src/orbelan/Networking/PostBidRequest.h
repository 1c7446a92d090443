#pragma once

#include <memory>
#include <string>

#include "orbelan/Models/OpenRTB/BidRequest.h"
#include "orbelan/Models/OpenRTB/BidResponse.h"
#include "orbelan/Networking/Client/Request.h"

namespace orbelan {

/// Posts one OpenRTB bid request as JSON to a demand-side platform's bidding URL or to the core
/// endpoint; the answer decodes as a BidResponse. A URL that is not absolute http(s) fails with
/// requestFailed(missingURL) and nothing is sent.
class PostBidRequest : public Request<BidResponse> {
public:
    /// A post of request to url, encoded when it is sent.
    PostBidRequest(std::string url, BidRequest request)
        : url_(std::move(url)), request_(std::make_shared<const BidRequest>(std::move(request))) {}
    /// A post of request to url whose JSON, body, was written beforehand; both are shared with the other
    /// posts of an auction rather than copied or encoded again.
    PostBidRequest(std::string url, std::shared_ptr<const BidRequest> request, std::shared_ptr<const std::string> body)
        : url_(std::move(url)), request_(std::move(request)), writtenBody_(std::move(body)) {}

    /// The target URL text.
    const std::string& url() const { return url_; }
    /// The bid request posted.
    const BidRequest& request() const { return *request_; }

    HTTPMethod method() const override { return HTTPMethod::post; }
    platform::URL baseURL() const override;
    std::string path() const override { return {}; }
    /// The bid request's JSON object, or the encoding error that fails the post before it is sent.
    std::optional<RequestParameters> parameters() const override;
    AuthenticationMethod authentication() const override { return AuthenticationMethod::none(); }
    ContentType contentType() const override { return ContentType::json; }
    RequestAdapters adapters() const override;
    /// Sets the body written beforehand, if any.
    std::optional<RequestAdapters> suffixAdapters() const override;

private:
    std::string url_;
    std::shared_ptr<const BidRequest> request_;
    std::shared_ptr<const std::string> writtenBody_;
};

}  // namespace orbelan
