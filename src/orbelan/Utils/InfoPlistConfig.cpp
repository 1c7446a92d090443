/*
 * Reads the write keys from the main bundle's info dictionary, checking the entry step by step and
 * stopping at the first failed check. Callers see the same processDiscarded error for each
 * failure; only whyNot tells them apart, and it is left untouched on success.
 */
#include "orbelan/Utils/InfoPlistConfig.h"

#include <utility>

#include "orbelan/Core/OrbelanSDKError.h"
#include "platform/foundation/Bundle.h"

namespace orbelan {

Result<InfoPlistConfig> InfoPlistConfig::load() { return load(nullptr); }

Result<InfoPlistConfig> InfoPlistConfig::load(std::string* whyNot) {
    const auto discarded = [whyNot](std::string why) {
        if (whyNot) *whyNot = std::move(why);
        return Result<InfoPlistConfig>::failure(
            OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::processDiscarded()));
    };
    const std::string entryName = "\"" + std::string(kDictionaryKey) + "\"";
    auto entry = platform::Bundle::main().objectForInfoDictionaryKey(kDictionaryKey);
    if (!entry) return discarded("the info dictionary has no " + entryName + " entry");
    const auto* dictionary = entry->ifObject();
    if (!dictionary) return discarded(entryName + " is not a dictionary");
    // Checks the whole dictionary, unknown keys included, before any key is read; this is what
    // lets the ifString() results below be dereferenced without a test.
    for (const auto& [key, value] : *dictionary) {
        // The key is the host's own configuration name, never a secret; the value is not shown.
        if (!value.ifString()) return discarded(entryName + " holds \"" + key.str() + "\", which is not a text");
    }
    const auto writeKey = dictionary->find(kWriteKey);
    if (writeKey == dictionary->end()) return discarded(entryName + " has no \"" + std::string(kWriteKey) + "\"");
    InfoPlistConfig config{std::string(*writeKey->second.ifString()), std::nullopt};
    // The ad network key is optional: without it the load still succeeds and the field stays
    // empty.
    if (auto adKey = dictionary->find(kAdNetworkWriteKey); adKey != dictionary->end()) {
        config.writeKeyForAdNetwork = std::string(*adKey->second.ifString());
    }
    return Result<InfoPlistConfig>::success(std::move(config));
}

}  // namespace orbelan
