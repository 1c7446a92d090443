/*
 * Pairs each targeting field with its JSON key, in one list that serves both encoding and
 * decoding.
 */
#include "orbelan/Models/OpenRTB/Target.h"

#include "platform/json/Coding.h"

namespace orbelan {

template <class Coder>
void Target::code(Coder& c) {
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
    // The full "hb_cache_path_quorvant" would have 22 characters, so it loses two to fit 20;
    // "hb_cache_id_quorvant" has exactly 20 and stays whole.
    c("hb_cache_path_quorva", cachePathQuorvant);
    c("hb_pb_quorvant", pbQuorvant);
    c("hb_cache_id_quorvant", cacheIdQuorvant);
    c("hb_uuid", uuid);
    c("hb_cache_host_quorva", cacheHostQuorvant);
}
template void Target::code(platform::json::Encoder&);
template void Target::code(platform::json::Decoder&);

}  // namespace orbelan
