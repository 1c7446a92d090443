#include "orbelan/Networking/AdController.h"

#include "orbelan/Core/ErrorCase.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Utils/Helpers.h"
#include "orbelan/Utils/SharedSlot.h"

namespace orbelan {
namespace {

constexpr std::string_view kRequestIdMacro = "{{REQUEST_ID}}";

SharedSlot<AdController>& controllerSlot() {
    static SharedSlot<AdController> instance("AdController");
    return instance;
}

}  // namespace

std::shared_ptr<AdController> AdController::shared() { return controllerSlot().get(); }

void AdController::setShared(std::shared_ptr<AdController> controller) { controllerSlot().set(std::move(controller)); }

std::string AdController::trackerURL(std::string_view url, std::string_view requestId) {
    std::string result;
    result.reserve(url.size());
    std::size_t begin = 0;
    while (true) {
        std::size_t found = url.find(kRequestIdMacro, begin);
        if (found == std::string_view::npos) break;
        result.append(url.substr(begin, found - begin));
        result.append(requestId);
        begin = found + kRequestIdMacro.size();
    }
    result.append(url.substr(begin));
    return result;
}

void AdController::performTracker(std::string_view url, std::string_view requestId, AdTrackerType type) {
    shared();
    AdNetworkApiClient::shared().viewAd(trackerURL(url, requestId),
                                        [type](Result<std::string> result) { logTrackerResult(result, type); });
}

void AdController::passBack(std::string url, CompletionHandler<std::string> completion) {
    shared();
    AdNetworkApiClient::shared().passBack(std::move(url),
                                          [completion = std::move(completion)](Result<std::string> result) {
                                              forwardPassbackResult(std::move(result), completion);
                                          });
}

void AdController::logTrackerResult(const Result<std::string>& result, AdTrackerType type) {
    if (result.isSuccess()) {
        sdkPrint("Perform ", name(type), " tracker success");
    } else {
        sdkPrint("Perform ", name(type), " Tracker failed: ", caseDescription(result.error()));
    }
}

void AdController::forwardPassbackResult(Result<std::string> result, const CompletionHandler<std::string>& completion) {
    if (completion) completion(std::move(result));
}

}  // namespace orbelan
