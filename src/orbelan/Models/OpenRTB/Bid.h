#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/OpenRTB/OpenRTBEnums.h"
#include "orbelan/Models/OpenRTB/PreBid.h"
#include "platform/Export.h"

namespace orbelan {

/// One OpenRTB 2.5 bid of a seat bid, with the kit's own request id kept beside it.
struct ORBELAN_EXPORT Bid {
    /// The bid's extension object.
    struct Extension {
        /// Header-bidding object of the bid.
        std::optional<PreBid> preBid;
        /// Context echoed by the exchange; every value a text.
        std::optional<std::map<std::string, std::string>> context;
        /// Viewability URL pinged for a winning bid; may hold "{{REQUEST_ID}}", kept as sent.
        std::optional<std::string> viewable;
        /// URL for an ad that was not viewable.
        std::optional<std::string> notViewable;
        /// URL for an ad whose viewability is undetermined.
        std::optional<std::string> undeterminedViewable;

        /// Lists the coding keys for the JSON coder.
        template <class C>
        void code(C& c) {
            c("prebid", preBid);
            c("context", context);
            c("vade", viewable);
            c("nvade", notViewable);
            c("vuade", undeterminedViewable);
        }
    };

    /// An empty bid for the decoder to fill.
    Bid() = default;
    /// A bid with those five fields and every other field absent (the pass-back bid).
    Bid(std::string id, std::string impressionID, float price, std::string adMarkup, std::string requestId);

    /// The bidder's id for this bid.
    std::string id;
    /// Id of the impression the bid is for.
    std::string impressionID;
    /// Price per thousand impressions, in the response's currency.
    float price = 0;
    /// Id of the bid request that produced the bid; set by the auction, never coded.
    std::optional<std::string> requestId;
    /// Win notice URL.
    std::optional<std::string> winURL;
    /// Billing notice URL.
    std::optional<std::string> billURL;
    /// Loss notice URL.
    std::optional<std::string> lossURL;
    /// The ad markup.
    std::optional<std::string> adMarkup;
    /// Id of a preloaded ad to serve on a win.
    std::optional<std::string> preloadedAdID;
    /// Advertiser domains.
    std::optional<std::vector<std::string>> advertiserDomains;
    /// Bundle or package name of the advertised app.
    std::optional<std::string> bundle;
    /// URL of a sample image of the campaign.
    std::optional<std::string> imageURL;
    /// Campaign id.
    std::optional<std::string> campaignID;
    /// Creative id.
    std::optional<std::string> creativeID;
    /// Tactic id.
    std::optional<std::string> tacticID;
    /// Content categories of the creative.
    std::optional<std::vector<std::string>> categories;
    /// Attributes of the creative.
    std::optional<std::vector<CreativeAttribute>> attributes;
    /// The one API framework the markup needs.
    std::optional<ApiFramework> api;
    /// Video response protocol of the markup.
    std::optional<VideoProtocol> videoProtocol;
    /// Media rating of the creative.
    std::optional<MediaRating> mediaRating;
    /// Language of the creative.
    std::optional<std::string> language;
    /// Id of the deal the bid belongs to.
    std::optional<std::string> dealID;
    /// Creative width.
    std::optional<std::int64_t> width;
    /// Creative height.
    std::optional<std::int64_t> height;
    /// Relative width when the size is a ratio.
    std::optional<std::int64_t> widthRatio;
    /// Relative height when the size is a ratio.
    std::optional<std::int64_t> heightRatio;
    /// Advisory seconds the bidder will wait between auction and impression.
    std::optional<std::int64_t> expired;
    /// The bid's extension.
    std::optional<Extension> ext;

    /// Lists the coding keys for the JSON coder; requestId is the auction's own and never coded.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("impid", impressionID);
        c("price", price);
        c("nurl", winURL);
        c("burl", billURL);
        c("lurl", lossURL);
        c("adm", adMarkup);
        c("adid", preloadedAdID);
        c("adomain", advertiserDomains);
        c("bundle", bundle);
        c("iurl", imageURL);
        c("cid", campaignID);
        c("crid", creativeID);
        c("tactic", tacticID);
        c("cat", categories);
        c("attr", attributes);
        c("api", api);
        c("protocol", videoProtocol);
        c("qamediarating", mediaRating);
        c("language", language);
        c("dealid", dealID);
        c("w", width);
        c("h", height);
        c("wratio", widthRatio);
        c("hratio", heightRatio);
        c("exp", expired);
        c("ext", ext);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
