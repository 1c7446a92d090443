/*
 * Builds a native ad from markup by wrapping it in a bid and running it through the real loader,
 * so tests get what the loader's own path produces.
 */
#pragma once

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "orbelan/Ads/Native/NativeAd.h"
#include "orbelan/Ads/Native/NativeAdLoader.h"

namespace orbelan::testsupport {

/// The ad a winning bid with markup, viewable URL and request id gives, as the loader builds it.
inline std::shared_ptr<NativeAd> adFrom(std::string markup, std::optional<std::string> viewable = std::nullopt,
                                        std::optional<std::string> requestId = "REQ") {
    Bid bid("b", "1", 1.0f, std::move(markup), requestId.value_or(""));
    // The constructor got "" for a missing id; assigning the optional keeps nullopt distinct from
    // an empty id.
    bid.requestId = requestId;
    if (viewable) {
        bid.ext.emplace();
        bid.ext->viewable = viewable;
    }
    std::shared_ptr<NativeAd> ad;
    auto loader = NativeAdLoader::make(0);
    // The completion writes to a local by reference, so it has to run before adFrom returns. A
    // failed result leaves only this lambda, and adFrom then returns null.
    loader->setCompletion([&](Result<std::any> result) {
        ASSERT_TRUE(result.isSuccess()) << result.error().description();
        ad = std::any_cast<std::shared_ptr<NativeAd>>(result.value());
    });
    loader->handleNativeResponse(Result<Bid>::success(std::move(bid)));
    return ad;
}

}  // namespace orbelan::testsupport
