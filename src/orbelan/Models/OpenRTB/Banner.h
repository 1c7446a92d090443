#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/OpenRTB/Format.h"
#include "orbelan/Models/OpenRTB/OpenRTBEnums.h"

namespace orbelan {

/// The OpenRTB 2.5 banner object: a display slot, also used as a video or audio companion.
struct Banner {
    /// OpenRTB Banner Ad Types.
    enum class BannerType : int { xhtmlTextAd = 1, xhtmlBannerAd = 2, javascriptAd = 3, iframe = 4 };
    friend constexpr bool isKnown(BannerType v) { return static_cast<int>(v) >= 1 && static_cast<int>(v) <= 4; }

    /// Identifier of the banner object within the impression.
    std::optional<std::string> id;
    /// Permitted sizes ("format").
    std::optional<std::vector<Format>> formats;
    /// Exact width.
    std::optional<std::int64_t> width;
    /// Exact height.
    std::optional<std::int64_t> height;
    /// Blocked banner type: a single integer on the wire, not a list.
    std::optional<BannerType> blockedTypes;
    /// Blocked creative attributes.
    std::optional<std::vector<CreativeAttribute>> blockedAttributes;
    /// Position of the slot on the screen.
    std::optional<AdPosition> position;
    /// Supported content types ("mimes").
    std::optional<std::vector<std::string>> mines;
    /// 1 when the banner is in the top frame, 0 when in an iframe.
    std::optional<std::int64_t> topFrame;
    /// Directions in which the banner may expand.
    std::optional<std::vector<ExpandableDirection>> expandableDirection;
    /// Supported API frameworks.
    std::optional<std::vector<ApiFramework>> apis;
    /// Rendering mode when the banner is a video's companion.
    std::optional<VideoCompanion> videoCompanion;
    /// Extension, carried as one JSON string.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("format", formats);
        c("w", width);
        c("h", height);
        c("btype", blockedTypes);
        c("battr", blockedAttributes);
        c("pos", position);
        c("mimes", mines);
        c("topframe", topFrame);
        c("expdir", expandableDirection);
        c("api", apis);
        c("vcm", videoCompanion);
        c("ext", ext);
    }
};

}  // namespace orbelan
