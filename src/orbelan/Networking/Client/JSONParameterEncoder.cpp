#include "orbelan/Networking/Client/JSONParameterEncoder.h"

#include "orbelan/Networking/Client/ParameterEncodingFailure.h"
#include "platform/json/JsonWriter.h"

namespace orbelan {

Result<platform::URLRequest> JSONParameterEncoder::adapted(platform::URLRequest request) const {
    if (const auto* error = parameters_.error()) return parameterEncodingFailure(*error);
    // Written member by member, as the writer lays out an object: wrapping the parameters in a JsonValue
    // would deep-copy them first, which for a large body costs more than writing it.
    std::string text = "{";
    bool first = true;
    for (const auto& [key, member] : *parameters_.object()) {
        if (!first) text.push_back(',');
        first = false;
        platform::appendJsonString(text, key);
        text.push_back(':');
        text += platform::writeJson(member);
    }
    text.push_back('}');
    request.httpBody = std::vector<std::uint8_t>(text.begin(), text.end());
    return Result<platform::URLRequest>::success(std::move(request));
}

}  // namespace orbelan
