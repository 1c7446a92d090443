#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <string>
#include <vector>

#include "orbelan/Models/OpenRTB/OpenRTBEnums.h"

namespace orbelan::AssetVideo {

/// A requested video asset of a native request; encoded only.
struct Request {
    /// Accepted video content types.
    std::vector<std::string> mimes;
    /// Minimum duration in seconds.
    std::int64_t minDuration = 0;
    /// Maximum duration in seconds.
    std::int64_t maxDuration = 0;
    /// Accepted video response protocols.
    std::vector<VideoProtocol> protocols;

    /// Lists the coding keys for the JSON coder; encoded only.
    template <class C>
    void code(C& c) {
        static_assert(C::isEncoding, "AssetVideo::Request is never decoded");
        c("mimes", mimes);
        c("minduration", minDuration);
        c("maxduration", maxDuration);
        c("protocols", protocols);
    }
};

/// A returned video asset of a native response; decoded only.
struct Response {
    /// VAST document of the video.
    std::string vastTag;

    /// Lists the coding keys for the JSON coder; decoded only.
    template <class C>
    void code(C& c) {
        static_assert(C::isDecoding, "AssetVideo::Response is never encoded");
        c("vasttag", vastTag);
    }
};

}  // namespace orbelan::AssetVideo

#endif  // ORBELAN_CPP20
