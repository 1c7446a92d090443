#pragma once

#include <memory>
#include <string>

#include "orbelan/Ads/Indexing/VideoIndexingData.h"
#include "orbelan/Core/CallbackQueue.h"
#include "orbelan/Core/Result.h"

namespace orbelan {

/// Fetches the indexing data of the host's videos from the video-indexing service.
class VideoIndexingAPI {
public:
    /// Sends the indexing request of contentId in the container containerUUId through the shared Session
    /// and completes, through queue, with the decoded data or the error (both printed when they fail).
    /// Stops the process when the kit was not started.
    static void fetchIndexingData(std::string contentId, std::string containerUUId, CallbackQueue queue,
                                  CompletionHandler<std::shared_ptr<VideoIndexingData>> completion);

    /// The answer text decoded as indexing data, or the failure passed on; prints why it failed.
    static Result<std::shared_ptr<VideoIndexingData>> handleIndexingResponse(Result<std::string> result);
};

}  // namespace orbelan
