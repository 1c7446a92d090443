#include "orbelan/Networking/Client/JSONParameterEncoder.h"

#include "orbelan/Networking/Client/ParameterEncodingFailure.h"
#include "platform/json/JsonWriter.h"

namespace orbelan {

Result<platform::URLRequest> JSONParameterEncoder::adapted(platform::URLRequest request) const {
    if (const auto* error = parameters_.error()) return parameterEncodingFailure(*error);
    const std::string text = platform::writeJson(platform::JsonValue(*parameters_.object()));
    request.httpBody = std::vector<std::uint8_t>(text.begin(), text.end());
    return Result<platform::URLRequest>::success(std::move(request));
}

}  // namespace orbelan
