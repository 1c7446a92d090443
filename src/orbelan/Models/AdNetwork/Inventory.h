#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/AdNetwork/DemandSidePlatform.h"
#include "orbelan/Models/AdNetwork/Metadata.h"
#include "orbelan/Models/OpenRTB/BidResponse.h"
#include "platform/Export.h"
#include "platform/json/Coding.h"

namespace orbelan {

/// A tracker template of an inventory; every field is required when the object is present.
/// (Its field `code` takes the name of the coding member, so its keys live in a Codec below.)
struct ORBELAN_EXPORT TrackerTemplate {
    std::string id;
    std::string clickImage;
    std::string clickUrl;
    std::string code;
    std::string name;
    std::int64_t price = 0;
    std::string type;
};

}  // namespace orbelan

namespace orbelan::platform::json {

template <>
struct Codec<orbelan::TrackerTemplate> {
    // Lists the keys once for both directions over a template's fields.
    struct Fields {
        orbelan::TrackerTemplate& t;
        template <class C>
        void code(C& c) {
            c("id", t.id);
            c("click_image", t.clickImage);
            c("click_url", t.clickUrl);
            c("code", t.code);
            c("name", t.name);
            c("price", t.price);
            c("type", t.type);
        }
    };
    static void encode(CodingState& state, const orbelan::TrackerTemplate& value, JsonTextWriter& out) {
        Fields fields{const_cast<orbelan::TrackerTemplate&>(value)};  // encoders only read the fields
        Encoder::encodeModel(state, fields, out);
    }
    static void decode(CodingState& state, JsonInput& in, orbelan::TrackerTemplate& value) {
        Fields fields{value};
        Decoder::decodeModel(state, in, fields);
    }
};

}  // namespace orbelan::platform::json

namespace orbelan {

/// One ad unit of the publisher's container.
struct ORBELAN_EXPORT Inventory {
    /// The ad unit id that the host app asks for.
    std::int64_t id = 0;
    std::optional<std::int64_t> cpm;
    /// A complete bid response ("ads_default"); decoded and kept.
    std::optional<BidResponse> defaultAds;
    std::optional<TrackerTemplate> trackerTemplate;
    /// The platforms that bid for this unit, in order.
    std::optional<std::vector<DemandSidePlatform>> platforms;
    /// The accepted ad type's text; absent accepts every type.
    std::optional<std::string> format;
    std::optional<std::string> merge;
    Metadata metadata;
    std::optional<std::string> name;
    std::optional<std::string> status;
    /// A type containing "video" makes the contextual loader ask for a video ad.
    std::optional<std::string> type;
    /// Bids priced below it are dropped; absent counts as 0.
    std::optional<float> floorPrice;
    std::optional<std::int64_t> positionID;
    std::optional<std::int64_t> clickRate;
    std::optional<std::int64_t> fillRate;

    template <class C>
    void code(C& c) {
        c("id", id);
        c("cpm", cpm);
        c("ads_default", defaultAds);
        c("tracker_template", trackerTemplate);
        c("dsps", platforms);
        c("format", format);
        c("merge", merge);
        c("metadata", metadata);
        c("name", name);
        c("status", status);
        c("type", type);
        c("floor_price", floorPrice);
        c("position_id", positionID);
        c("click_rate", clickRate);
        c("fill_rate", fillRate);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
