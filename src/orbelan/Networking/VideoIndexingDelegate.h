#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <string>

#include "orbelan/Ads/Indexing/VideoIndexingData.h"
#include "platform/Export.h"

namespace orbelan {

/// Receives the outcome of a VideoIndexingAPI fetch, on the main thread.
/// Its methods must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on the
/// main thread.
class ORBELAN_EXPORT VideoIndexingDelegate {
public:
    virtual ~VideoIndexingDelegate() = default;

    /// The fetch succeeded with videoData.
    virtual void videoIndexingDataSuccess(std::shared_ptr<const VideoIndexingData> videoData) = 0;
    /// The fetch failed; errorString is the error's description.
    virtual void videoIndexingDataFailure(std::string errorString) = 0;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
