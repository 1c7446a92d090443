#pragma once

#include <memory>
#include <optional>
#include <string>

#include "orbelan/Networking/Client/Request.h"
#include "orbelan/Storage/BatchRequest.h"

namespace orbelan {

/// Posts to the event-collection endpoint: an event batch file (streamed by an upload, no body
/// object) or a bid-metric BatchRequest as a JSON body. The endpoint is read when the request is
/// built, so the environment in force at sending time decides the host; the answer is text.
class PostBatchRequest : public Request<std::string> {
public:
    /// The memberwise request; both users pass POST, "", no authentication and a StringParsePipeline.
    PostBatchRequest(HTTPMethod method, std::string path, AuthenticationMethod authentication,
                     std::shared_ptr<const ResponsePipelineTerminator<std::string>> dataParser,
                     std::optional<BatchRequest> request);

    /// The memberwise request of a bid-metric body whose JSON text is already written (exactly what
    /// encoding request would give); that text is sent as it is, without encoding request again.
    PostBatchRequest(HTTPMethod method, std::string path, AuthenticationMethod authentication,
                     std::shared_ptr<const ResponsePipelineTerminator<std::string>> dataParser, BatchRequest request,
                     std::string writtenBody);

    /// The bid-metric body, absent for a file upload.
    const std::optional<BatchRequest>& request() const { return *request_; }

    HTTPMethod method() const override { return method_; }
    /// The current event-collection endpoint.
    platform::URL baseURL() const override;
    std::string path() const override { return path_; }
    /// The BatchRequest's JSON object (or its encoding error); absent for a file upload or a body
    /// already written.
    std::optional<RequestParameters> parameters() const override;
    AuthenticationMethod authentication() const override { return authentication_; }
    std::shared_ptr<const ResponsePipelineTerminator<std::string>> dataParser() const override { return dataParser_; }
    /// Refuses an endpoint text that is not an http(s) URL before anything is sent.
    RequestAdapters adapters() const override;
    /// Puts a body already written in place as the request's JSON body; absent otherwise.
    std::optional<RequestAdapters> suffixAdapters() const override;

private:
    HTTPMethod method_;
    std::string path_;
    AuthenticationMethod authentication_;
    std::shared_ptr<const ResponsePipelineTerminator<std::string>> dataParser_;
    // Shared: the session copies the request, and a body holds every record of an upload.
    std::shared_ptr<const std::optional<BatchRequest>> request_;
    std::shared_ptr<const std::string> writtenBody_;
};

}  // namespace orbelan
