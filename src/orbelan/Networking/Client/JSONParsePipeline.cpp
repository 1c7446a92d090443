/*
 * Makes the default decode options once and shares them read-only with each caller.
 */
#include "orbelan/Networking/Client/JSONParsePipeline.h"

namespace orbelan {

const std::shared_ptr<const platform::json::DecodeOptions>& defaultJSONDecoder() {
    static const auto decoder = std::make_shared<const platform::json::DecodeOptions>();
    return decoder;
}

}  // namespace orbelan
