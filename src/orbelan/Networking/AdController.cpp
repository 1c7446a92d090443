#include "orbelan/Networking/AdController.h"

#include "orbelan/Core/ErrorCase.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Utils/Helpers.h"
#include "orbelan/Utils/SharedSlot.h"
#include "orbelan/VAST/TrackingRequester.h"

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
    ViewAdRequest request = AdNetworkApiClient::trackerRequest(trackerURL(url, requestId));
    auto session = Session::sharedInstance();
    const auto target = request.target();
    if (!target) {
        // Nothing goes on the wire: the failure is told at once.
        session->send(request, CallbackQueue::currentMainOrAsync(),
                      [type](Result<std::string> result) { logTrackerResult(result, type); });
        return;
    }
    // A full line drops the ping, at once or, to make room for a host with a shorter line, while it waits:
    // that is told as any other failure of it is.
    auto discarded = [type] {
        CallbackQueue::currentMainOrAsync().execute([type] {
            logTrackerResult(Result<std::string>::failure(OrbelanSDKError::generalError(
                                 OrbelanSDKError::GeneralErrorReason::processDiscarded())),
                             type);
        });
    };
    // The ping waits its turn in the tracking lane of the host it goes to, so that an ad with many trackers,
    // or a host that never answers, holds no more than that lane's slots; it is sent from the lanes' worker.
    const bool queued = TrackingRequester::shared()->enqueueJob(
        *target,
        [request = std::move(request), session = std::move(session),
         type](TrackingRequester::Finish finish) -> TrackingRequester::Cancel {
            auto task = session->send(request, CallbackQueue::untouch(),
                                      [type, finish = std::move(finish)](Result<std::string> result) {
                                          // The slot is free once the answer is in, whether or not the main
                                          // queue runs.
                                          finish();
                                          CallbackQueue::currentMainOrAsync().execute(
                                              [result = std::move(result), type] { logTrackerResult(result, type); });
                                      });
            // A ping that stalls is cancelled when too many have: it then fails as cancelled.
            return [weak = std::weak_ptr<SessionTask>(task)] {
                if (auto task = weak.lock()) task->task()->cancel();
            };
        },
        discarded);
    if (!queued) discarded();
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
