#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Ads/Indexing/TimeCode.h"

namespace orbelan {

/// The video indexing of one content: its time codes with keywords, in document order. The kit
/// shares one decoded document by std::shared_ptr so that marks on its time codes are seen by
/// every holder.
struct VideoIndexingData {
    std::optional<std::int64_t> contentId;
    std::optional<std::string> contentUUId;
    std::optional<std::string> contentName;
    std::optional<std::vector<TimeCode>> timecodes;

    template <class C>
    void code(C& c) {
        c("content_id", contentId);
        c("content_uuid", contentUUId);
        c("content_name", contentName);
        c("timecodes", timecodes);
    }
};

/// The answer of the video-indexing service: a message and the indexing data.
struct VideoData {
    std::string msg;
    VideoIndexingData data;

    template <class C>
    void code(C& c) {
        c("msg", msg);
        c("data", data);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
