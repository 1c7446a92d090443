#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <string>

#include "orbelan/Ads/Indexing/VideoIndexingData.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Networking/VideoIndexingDelegate.h"
#include "platform/Export.h"

namespace orbelan {

class CallbackQueue;

/// Fetches the indexing data of the host's own videos from the video-indexing service and hands each outcome
/// to its delegate. The data reaches the delegate only; contextual ads use what
/// Orbelan::getVideoIndexingDataByContentId fetched. Every operation may be called from any thread.
/// Its completions and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
class ORBELAN_EXPORT VideoIndexingAPI {
public:
    /// An object without a delegate.
    VideoIndexingAPI();
    ~VideoIndexingAPI();
    VideoIndexingAPI(const VideoIndexingAPI&) = delete;
    VideoIndexingAPI& operator=(const VideoIndexingAPI&) = delete;

    /// The receiver of the outcomes, held strongly; none at first.
    std::shared_ptr<VideoIndexingDelegate> delegate() const;
    /// Replaces the receiver; an outcome not yet delivered goes to the one set when it arrives.
    void setDelegate(std::shared_ptr<VideoIndexingDelegate> delegate);

    /// Fetches the indexing data of contentId for the analytics write key of the info dictionary, stopping
    /// the process when that cannot be read or the kit was not started. Returns at once; the delegate, if one
    /// is set then, gets the outcome on the main thread (at once when it is the main thread that hears the
    /// answer). A pending fetch keeps this object's delegate setting alive until its outcome is handled, even when
    /// the object is destroyed first.
    void getVideoIndexingData(std::string contentId);

private:
    // The kit's own fetch, under getVideoIndexingData and the entry's getVideoIndexingDataByContentId.
    friend class Orbelan;

    // Sends the indexing request of contentId in the container containerUUId through the shared Session and
    // completes, through queue, with the decoded data or the error (both printed when they fail). Stops the process
    // when the kit was not started.
    static void fetchIndexingData(std::string contentId, std::string containerUUId, CallbackQueue queue,
                                  CompletionHandler<std::shared_ptr<VideoIndexingData>> completion);
    // The answer text decoded as indexing data, or the failure passed on; prints why it failed.
    static Result<std::shared_ptr<VideoIndexingData>> handleIndexingResponse(Result<std::string> result);

    class State;
    std::shared_ptr<State> state_;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
