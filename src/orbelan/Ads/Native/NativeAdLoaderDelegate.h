#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <memory>

#include "orbelan/Ads/Native/NativeAd.h"
#include "orbelan/Core/OrbelanSDKError.h"
#include "platform/Export.h"

namespace orbelan {

/// Receives the answer of a native-ad load.
/// Its methods must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on the
/// main thread.
class ORBELAN_EXPORT NativeAdLoaderDelegate {
public:
    virtual ~NativeAdLoaderDelegate() = default;
    /// The load of inventory adUnitID gave ad.
    virtual void nativeAdLoader(std::int64_t adUnitID, const std::shared_ptr<NativeAd>& ad) = 0;
    /// The load of inventory adUnitID failed with error.
    virtual void nativeAdLoader(std::int64_t adUnitID, const OrbelanSDKError& error) = 0;
};

/// Receives native ads of contextual loads; declared for hosts, the kit sends it nothing.
class ORBELAN_EXPORT NativeAdIndexingLoaderDelegate {
public:
    virtual ~NativeAdIndexingLoaderDelegate() = default;
    /// A native ad arrived.
    virtual void nativeAdIndexingLoader(const std::shared_ptr<NativeAd>& ad) = 0;
    /// The load failed.
    virtual void nativeAdIndexingLoader(const OrbelanSDKError& error) = 0;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
