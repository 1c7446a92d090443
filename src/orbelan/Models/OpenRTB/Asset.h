#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>

#include "orbelan/Models/OpenRTB/AssetData.h"
#include "orbelan/Models/OpenRTB/AssetImage.h"
#include "orbelan/Models/OpenRTB/AssetTitle.h"
#include "orbelan/Models/OpenRTB/AssetVideo.h"
#include "orbelan/Models/OpenRTB/Link.h"

namespace orbelan::Asset {

/// One asset a native request asks for; encoded only, argument-free it writes only "required": 0.
struct Request {
    /// Asset id, echoed by the response.
    std::optional<std::int64_t> id;
    /// 1 when the bid must contain the asset.
    std::int64_t required = 0;
    /// Title asset.
    std::optional<AssetTitle::Request> title;
    /// Image asset.
    std::optional<AssetImage::Request> image;
    /// Video asset.
    std::optional<AssetVideo::Request> video;
    /// Data asset.
    std::optional<AssetData::Request> data;

    /// Lists the coding keys for the JSON coder; encoded only.
    template <class C>
    void code(C& c) {
        static_assert(C::isEncoding, "Asset::Request is never decoded");
        c("id", id);
        c("required", required);
        c("title", title);
        c("img", image);
        c("video", video);
        c("data", data);
    }
};

/// One asset a native response returns; decoded only.
struct Response {
    /// Id of the requested asset.
    std::optional<std::int64_t> id;
    /// 1 when the asset was required.
    std::optional<std::int64_t> required;
    /// Title asset.
    std::optional<AssetTitle::Response> title;
    /// Image asset.
    std::optional<AssetImage::Response> image;
    /// Video asset.
    std::optional<AssetVideo::Response> video;
    /// Data asset.
    std::optional<AssetData::Response> data;
    /// Destination of this asset.
    std::optional<Link> link;

    /// Lists the coding keys for the JSON coder; decoded only.
    template <class C>
    void code(C& c) {
        static_assert(C::isDecoding, "Asset::Response is never encoded");
        c("id", id);
        c("required", required);
        c("title", title);
        c("img", image);
        c("video", video);
        c("data", data);
        c("link", link);
    }
};

}  // namespace orbelan::Asset

#endif  // ORBELAN_CPP20
