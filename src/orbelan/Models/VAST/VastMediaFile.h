#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// One "MediaFile" element: one encoding of the video and the URL of its file.
struct ORBELAN_EXPORT VastMediaFile {
    /// The "delivery" attribute, as written; empty when missing.
    std::string delivery;
    /// The "type" attribute (a MIME type), as written; empty when missing.
    std::string type;
    /// The "width" attribute, kept as text; empty when missing.
    std::string width;
    /// The "height" attribute, kept as text; empty when missing.
    std::string height;
    std::optional<std::string> codec;
    /// The "id" attribute; the empty text when missing (absent only when decoded so).
    std::optional<std::string> id;
    /// The "bitrate" attribute as an integer.
    std::optional<std::int64_t> bitrate;
    std::optional<std::int64_t> minBitrate;
    std::optional<std::int64_t> maxBitrate;
    /// The "scalable" attribute as a Boolean word.
    std::optional<bool> scalable;
    std::optional<bool> maintainAspectRatio;
    std::optional<std::string> apiFramework;
    /// Filled from the element's text.
    std::optional<platform::URL> url;

    /// The media file of a "MediaFile" start tag; never fails.
    static VastMediaFile fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("delivery", delivery);
        c("type", type);
        c("width", width);
        c("height", height);
        c("codec", codec);
        c("id", id);
        c("bitrate", bitrate);
        c("minBitrate", minBitrate);
        c("maxBitrate", maxBitrate);
        c("scalable", scalable);
        c("maintainAspectRatio", maintainAspectRatio);
        c("apiFramework", apiFramework);
        c("url", url);
    }

    friend ORBELAN_EXPORT bool operator==(const VastMediaFile& a, const VastMediaFile& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
