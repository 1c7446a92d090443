/*
 * Picks an ad for a second of the host's video and loads it with the keywords indexed for that
 * second. A load first refuses a second inside the last served span, then finds the inventory, and
 * only then collects keywords, since collecting marks time codes as served. The keywords become
 * the request's context, and the inventory's type decides between the video and the native loader.
 * The span, the container and the indexing data live in the shared AdNetwork, so they carry over
 * from one call to the next.
 */
#include "orbelan/Ads/Indexing/AdIndexingLoader.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "orbelan/Ads/AdSize.h"
#include "orbelan/Ads/Native/NativeAdLoader.h"
#include "orbelan/Ads/Video/VideoAdLoader.h"
#include "orbelan/Networking/AdNetwork.h"
#include "platform/system/Console.h"

namespace orbelan {
namespace {

OrbelanSDKError coreError(std::string text) {
    return OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError(std::move(text)));
}

std::string describe(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(values[i]);
    }
    return text + "]";
}

}  // namespace

void AdIndexingLoader::loadAd(std::int64_t timecode, std::int64_t inventoryId,
                              CompletionHandler<std::any> completionHander) {
    // Captures completionHander by reference, so it may be used only before the handler is moved
    // into forward below.
    auto complete = [&](std::string text) {
        if (completionHander) completionHander(Result<std::any>::failure(coreError(std::move(text))));
    };
    if (isInLongestTimeCodes(timecode)) return complete("Called Ad before");
    auto container = AdNetwork::sharedInstance()->container();
    if (!container) return complete("Not found container");
    const auto& inventories = container->inventories;
    auto inventory = std::find_if(inventories.begin(), inventories.end(),
                                  [&](const Inventory& candidate) { return candidate.id == inventoryId; });
    // Checked before the keywords are collected, so an unknown inventory uses up no time code.
    if (inventory == inventories.end()) return complete("Couldn't find any inventory in container");
    auto keywords = collectKeywords(timecode);
    // An empty string means that no time code covers the second, or that the covering ones have no
    // keywords; in the second case they stay marked all the same.
    if (!keywords || keywords->empty()) {
        complete("timecode is not suitable ");
        platform::Console::writeLine("timecode is not suitable");
        return;
    }
    // From here on the covering time codes are already marked, and a failed load does not unmark
    // them.
    AdRequest request = makeAdRequest(JSON::Object{{"keywords", *keywords}});
    // Case-sensitive on purpose: "Video" is not a video inventory.
    const bool video = inventory->type && inventory->type->find("video") != std::string::npos;
    auto forward = [completionHander = std::move(completionHander)](Result<std::any> result) {
        if (completionHander) completionHander(std::move(result));
    };
    if (video) {
        auto loader = VideoAdLoader::make(inventoryId, AdSize::video());
        // Repacks the markup string as std::any, so a caller must cast a video result to
        // std::string. The native loader's result is forwarded as it is.
        loader->setCompletion([forward = std::move(forward)](Result<std::string> result) {
            if (const auto* error = result.ifFailure()) return forward(Result<std::any>::failure(*error));
            forward(Result<std::any>::success(std::move(result).value()));
        });
        loader->loadAd(request);
        return;
    }
    auto loader = NativeAdLoader::make(inventoryId);
    loader->setCompletion(std::move(forward));
    loader->loadNativeAd(request);
}

bool AdIndexingLoader::isInLongestTimeCodes(std::int64_t timecode) {
    auto span = AdNetwork::sharedInstance()->longestTimeCodes();
    if (!span) return false;
    platform::Console::writeLine("longest Timecode," + describe(*span));
    // An empty vector must be turned away here: minmax_element would return end iterators, which
    // may not be dereferenced.
    if (span->empty()) return false;
    auto [lo, hi] = std::minmax_element(span->begin(), span->end());
    // The span holds the full bounds, without the tail that a time code's own window leaves out.
    // After an ad served from [10, 40], second 35 is refused here although that window ends at 29.
    return *lo <= timecode && timecode <= *hi;
}

std::optional<std::string> AdIndexingLoader::collectKeywords(std::int64_t timecode) {
    auto adNetwork = AdNetwork::sharedInstance();
    std::optional<std::string> joined;
    std::vector<std::int64_t> bounds;
    // The lambda fills joined and bounds through references. When it gives up early, joined stays
    // empty, and the stored span and mapped keywords are left untouched below.
    adNetwork->updateVideoIndexingData([&](VideoIndexingData& data) {
        if (!data.timecodes) return;
        // Every covering time code is checked before any is marked, so that a walk given up here leaves
        // the marks as they were and no time code loses its ad.
        for (const auto& code : *data.timecodes) {
            if (code.checkCalledAdBefore(timecode)) {
                platform::Console::writeLine("Called ad before");
                return;
            }
        }
        std::vector<std::string> keywords;
        for (auto& code : *data.timecodes) {
            // This check is also what marks the time code as served, so it must run once the loop
            // above has cleared every time code.
            if (!code.checkTimeCodeExist(timecode)) continue;
            if (code.keywords) keywords.insert(keywords.end(), code.keywords->begin(), code.keywords->end());
            // Gathers the bounds of each covering time code so that the span encloses them all: at
            // second 25, [10, 40] and [20, 60] both match and give the span 10 to 60.
            if (code.timecode) bounds.insert(bounds.end(), code.timecode->begin(), code.timecode->end());
        }
        std::string text;
        for (std::size_t i = 0; i < keywords.size(); ++i) {
            if (i > 0) text += ",";
            text += keywords[i];
        }
        joined = std::move(text);
    });
    if (!joined) return std::nullopt;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    if (!bounds.empty()) {
        lo = *std::min_element(bounds.begin(), bounds.end());
        hi = *std::max_element(bounds.begin(), bounds.end());
    }
    adNetwork->setLongestTimeCodes(std::vector<std::int64_t>{lo, hi});
    adNetwork->setMappedKeywords(*joined);
    return joined;
}

AdRequest AdIndexingLoader::makeAdRequest(const JSON::Object& context) {
    AdRequest request;
    request.setContext(JSON(context));
    return request;
}

}  // namespace orbelan
