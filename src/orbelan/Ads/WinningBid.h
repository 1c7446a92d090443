#pragma once

#include <optional>
#include <string_view>

#include "orbelan/Models/OpenRTB/Bid.h"
#include "platform/net/URL.h"

namespace orbelan {

/// The address a winning markup names when it is a passback to fetch: a URL the application can open.
/// None for a creative (HTML, VAST), which is shown as it is.
std::optional<platform::URL> passbackAddress(std::string_view markup);

/// Pings the bid's viewable URL with its request id filled in, when the bid has both; the outcome is only
/// logged. Stops the process before start-up.
void pingViewable(const Bid& bid);

}  // namespace orbelan
