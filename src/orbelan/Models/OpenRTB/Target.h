#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "platform/Export.h"

namespace orbelan {

/// Header-bidding targeting keys a bidder returns with a bid; carried through coding, never read.
/// Each generic key has a twin for the exchange's own bidder code, cut to 20 characters as the
/// targeting-key scheme requires (hence "hb_cache_path_quorva" and "hb_cache_host_quorva").
struct ORBELAN_EXPORT Target {
    /// Price bucket.
    std::optional<std::string> pb;
    /// Deal id.
    std::optional<std::string> deal;
    /// Environment.
    std::optional<std::string> env;
    /// Cache id.
    std::optional<std::string> cacheId;
    /// Bidder code.
    std::optional<std::string> bidder;
    /// Bidder code under the exchange's own key.
    std::optional<std::string> bidderQuorvant;
    /// Deal id under the exchange's own key.
    std::optional<std::string> dealQuorvant;
    /// Environment under the exchange's own key.
    std::optional<std::string> envQuorvant;
    /// Cache UUID under the exchange's own key.
    std::optional<std::string> uuidQuorvant;
    /// Cache path.
    std::optional<std::string> cachePath;
    /// Cache host.
    std::optional<std::string> cacheHost;
    /// Cache path under the exchange's own (truncated) key.
    std::optional<std::string> cachePathQuorvant;
    /// Price bucket under the exchange's own key.
    std::optional<std::string> pbQuorvant;
    /// Cache id under the exchange's own key.
    std::optional<std::string> cacheIdQuorvant;
    /// Cache UUID.
    std::optional<std::string> uuid;
    /// Cache host under the exchange's own (truncated) key.
    std::optional<std::string> cacheHostQuorvant;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("hb_pb", pb);
        c("hb_deal", deal);
        c("hb_env", env);
        c("hb_cache_id", cacheId);
        c("hb_bidder", bidder);
        c("hb_bidder_quorvant", bidderQuorvant);
        c("hb_deal_quorvant", dealQuorvant);
        c("hb_env_quorvant", envQuorvant);
        c("hb_uuid_quorvant", uuidQuorvant);
        c("hb_cache_path", cachePath);
        c("hb_cache_host", cacheHost);
        c("hb_cache_path_quorva", cachePathQuorvant);
        c("hb_pb_quorvant", pbQuorvant);
        c("hb_cache_id_quorvant", cacheIdQuorvant);
        c("hb_uuid", uuid);
        c("hb_cache_host_quorva", cacheHostQuorvant);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
