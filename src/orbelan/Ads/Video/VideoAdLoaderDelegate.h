#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <string>

#include "orbelan/Core/OrbelanSDKError.h"
#include "platform/Export.h"

namespace orbelan {

/// Receives a video load's answer, after the loader's completion.
/// Its methods must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on the
/// main thread.
class ORBELAN_EXPORT VideoAdLoaderDelegate {
public:
    virtual ~VideoAdLoaderDelegate() = default;
    /// The winning markup (normally a VAST document) for the inventory adUnitID.
    virtual void videoAdLoaderDidLoad(std::int64_t adUnitID, const std::string& vastTagURL) = 0;
    /// The load failed; the error's text starts "Fail to requestAd. Error: ".
    virtual void videoAdLoaderDidFailLoad(std::int64_t adUnitID, const OrbelanSDKError& error) = 0;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
