#pragma once

#include <string>

#include "orbelan/Networking/Client/Request.h"

namespace orbelan {

/// Fetches the video-indexing document of one content as text: GET to the video-indexing API's
/// "/sdk/v1/content/<content id>/indexing?container_uuid=<container>", the id encoded as one path segment.
class VideoIndexingRequest : public Request<std::string> {
public:
    /// A request for the indexing of contentId in the container containerUUId (the kit passes its write key).
    VideoIndexingRequest(std::string contentId, std::string containerUUId)
        : contentId_(std::move(contentId)), containerUUid_(std::move(containerUUId)) {}

    /// The content whose indexing is fetched.
    const std::string& contentId() const { return contentId_; }
    /// The container identifier sent as "container_uuid".
    const std::string& containerUUid() const { return containerUUid_; }

    HTTPMethod method() const override { return HTTPMethod::get; }
    /// The video-indexing base URL of the current environment with "/sdk/v1/content/<id>/indexing".
    platform::URL baseURL() const override;
    std::string path() const override { return {}; }
    std::optional<RequestParameters> parameters() const override;
    AuthenticationMethod authentication() const override { return AuthenticationMethod::none(); }
    /// Refuses a base URL that is not http(s) and a content id of "." or "..".
    RequestAdapters adapters() const override;
    std::shared_ptr<const ResponsePipelineTerminator<std::string>> dataParser() const override;

private:
    std::optional<platform::URL> target() const;

    std::string contentId_;
    std::string containerUUid_;
};

}  // namespace orbelan
