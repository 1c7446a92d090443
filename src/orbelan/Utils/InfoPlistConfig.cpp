#include "orbelan/Utils/InfoPlistConfig.h"

#include <utility>

#include "orbelan/Core/OrbelanSDKError.h"
#include "platform/foundation/Bundle.h"

namespace orbelan {

Result<InfoPlistConfig> InfoPlistConfig::load() {
    const auto discarded = [] {
        return Result<InfoPlistConfig>::failure(
            OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::processDiscarded()));
    };
    auto entry = platform::Bundle::main().objectForInfoDictionaryKey(kDictionaryKey);
    const auto* dictionary = entry ? entry->ifObject() : nullptr;
    if (!dictionary) return discarded();
    for (const auto& [key, value] : *dictionary) {
        if (!value.ifString()) return discarded();
    }
    const auto writeKey = dictionary->find(kWriteKey);
    if (writeKey == dictionary->end()) return discarded();
    InfoPlistConfig config{std::string(*writeKey->second.ifString()), std::nullopt};
    if (auto adKey = dictionary->find(kAdNetworkWriteKey); adKey != dictionary->end()) {
        config.writeKeyForAdNetwork = std::string(*adKey->second.ifString());
    }
    return Result<InfoPlistConfig>::success(std::move(config));
}

}  // namespace orbelan
