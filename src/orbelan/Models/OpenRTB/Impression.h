#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Core/JSON.h"
#include "orbelan/Models/OpenRTB/Audio.h"
#include "orbelan/Models/OpenRTB/Banner.h"
#include "orbelan/Models/OpenRTB/Metric.h"
#include "orbelan/Models/OpenRTB/Native.h"
#include "orbelan/Models/OpenRTB/PreBid.h"
#include "orbelan/Models/OpenRTB/PrivateMarketplace.h"
#include "orbelan/Models/OpenRTB/Video.h"

namespace orbelan {

/// The OpenRTB 2.5 impression object: one ad placement offered in the auction.
struct Impression {
    /// The impression's extension: header bidding, the exchange's own object and the context.
    struct Extension {
        /// The exchange's own object, sent only to its "core" endpoint.
        struct QuorvantAd {
            /// Header bids; the kit sends an empty list, which is written, not left out.
            std::optional<std::vector<std::string>> headerBids;
            /// Id of the container configuration the ad unit belongs to.
            std::optional<std::int64_t> containerID;
            /// Id of the requested ad unit (inventory).
            std::optional<std::int64_t> inventoryID;

            /// Lists the coding keys for the JSON coder.
            template <class C>
            void code(C& c) {
                c("header_bids", headerBids);
                c("container_id", containerID);
                c("inventory_id", inventoryID);
            }
        };

        /// Header-bidding object of the impression.
        std::optional<PreBid> preBid;
        /// The exchange's own object, under "velmox".
        std::optional<QuorvantAd> quorvantAds;
        /// The ad request's context as the bid request carries it; fixed when built. A JSON null
        /// is written as null and reads back as absent.
        std::optional<JSON> context;

        /// Lists the coding keys for the JSON coder.
        template <class C>
        void code(C& c) {
            c("prebid", preBid);
            c("velmox", quorvantAds);
            c("context", context);
        }
    };

    /// Identifier of the impression, unique within its bid request; fixed when built.
    std::string id;
    /// Metrics offered with the impression.
    std::optional<std::vector<Metric>> metric;
    /// Present when the impression is offered as a banner.
    std::optional<Banner> banner;
    /// Present when offered as video.
    std::optional<Video> video;
    /// Present when offered as audio.
    std::optional<Audio> audio;
    /// Present when offered as a native ad.
    std::optional<Native> native;
    /// Private-marketplace deals for the impression.
    std::optional<PrivateMarketplace> pmp;
    /// Name of the mediation partner, kit or player that renders the ad.
    std::optional<std::string> displayManager;
    /// Its version ("displaymanagerver").
    std::optional<std::string> displayManagerVersion;
    /// 1 = interstitial or full-screen, 0 = not ("instl"); no default.
    std::optional<std::int64_t> interstitial;
    /// Identifier of the placement or ad tag that started the auction.
    std::optional<std::string> tagId;
    /// Minimum bid (CPM) in whole units of bidFloorCurrency: an integer, unlike OpenRTB 2.5.
    std::optional<std::int64_t> bidFloor;
    /// ISO 4217 code of the floor's currency; no default.
    std::optional<std::string> bidFloorCurrency;
    /// Browser opened on a click: 0 = embedded, 1 = native.
    std::optional<std::int64_t> clickBrowser;
    /// 1 = creative assets and markup must use HTTPS; always written, required on decoding.
    std::int64_t secure = 0;
    /// Exchange-specific names of supported iframe busters.
    std::optional<std::vector<std::string>> iframeBuster;
    /// Seconds that may pass between the auction and the impression ("exp").
    std::optional<std::int64_t> expire;
    /// The kit's extension.
    std::optional<Extension> ext;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("metric", metric);
        c("banner", banner);
        c("video", video);
        c("audio", audio);
        c("native", native);
        c("pmp", pmp);
        c("displaymanager", displayManager);
        c("displaymanagerver", displayManagerVersion);
        c("instl", interstitial);
        c("tagid", tagId);
        c("bidfloor", bidFloor);
        c("bidfloorcur", bidFloorCurrency);
        c("clickbrowser", clickBrowser);
        c("secure", secure);
        c("iframebuster", iframeBuster);
        c("exp", expire);
        c("ext", ext);
    }
};

}  // namespace orbelan
