/*
 * Builds a bid from five values; markup comes before request id, and swapping those two strings
 * still compiles.
 */
#include "orbelan/Models/OpenRTB/Bid.h"

namespace orbelan {

Bid::Bid(std::string id, std::string impressionID, float price, std::string adMarkup, std::string requestId)
    : id(std::move(id)),
      impressionID(std::move(impressionID)),
      price(price),
      requestId(std::move(requestId)),
      adMarkup(std::move(adMarkup)) {}

}  // namespace orbelan
