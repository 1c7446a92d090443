/*
 * Runs the start-up of the ad network and holds what its fetches bring back. make() builds the
 * runtime and installs the shared capping manager and ad controller; setup() then checks the
 * blacklist, requests the container and passes the answer to handleContainerResult, which stores
 * it before telling the caller. Video indexing data is stored in the same way and can later be
 * changed through updateVideoIndexingData. stateMutex_ guards these stored values, and callbacks
 * run outside it.
 */
#include "orbelan/Networking/AdNetwork.h"

#include "orbelan/Core/ErrorCase.h"
#include "orbelan/Networking/AdController.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/InitContainerRequest.h"
#include "orbelan/Utils/Helpers.h"
#include "orbelan/Utils/SharedSlot.h"
#include "platform/system/Console.h"

namespace orbelan {
namespace {

SharedSlot<AdNetwork>& adNetworkSlot() {
    // Built on the first call, which the language makes thread-safe for a local static.
    static SharedSlot<AdNetwork> instance("AdNetwork");
    return instance;
}

}  // namespace

AdNetwork::AdNetwork() : cappingManager_(std::make_shared<CappingManager>()) {}

std::shared_ptr<AdNetwork> AdNetwork::make() {
    // The object has to be owned by a shared_ptr, because setup() calls shared_from_this.
    std::shared_ptr<AdNetwork> adNetwork(new AdNetwork());
    // Shares the same manager this object keeps, so the capping set after a container fetch is the
    // one seen through the shared manager too.
    CappingManager::setShared(adNetwork->cappingManager_);
    AdController::setShared(std::make_shared<AdController>());
    // The new runtime is not made the shared instance here; that takes a call to
    // setSharedInstance.
    return adNetwork;
}

std::shared_ptr<AdNetwork> AdNetwork::sharedInstance() { return adNetworkSlot().get(); }

void AdNetwork::setSharedInstance(std::shared_ptr<AdNetwork> adNetwork) { adNetworkSlot().set(std::move(adNetwork)); }

std::optional<Container> AdNetwork::container() const {
    platform::MutexLock guard(stateMutex_);
    return container_;
}

std::shared_ptr<const VideoIndexingData> AdNetwork::videoIndexingData() const {
    platform::MutexLock guard(stateMutex_);
    // The caller gets a read-only snapshot: updates here swap the pointer rather than edit the
    // object behind it.
    return videoIndexingData_;
}

bool AdNetwork::updateVideoIndexingData(const std::function<void(VideoIndexingData&)>& change) {
    // Held for the whole update, so that two updates cannot copy the same data and one lose its
    // change. It is taken before stateMutex_; keep that order.
    platform::MutexLock updating(indexingUpdateMutex_);
    std::shared_ptr<const VideoIndexingData> current;
    {
        platform::MutexLock guard(stateMutex_);
        current = videoIndexingData_;
    }
    if (!current) return false;
    auto changed = std::make_shared<VideoIndexingData>(*current);
    // Works on a private copy with stateMutex_ released, so change may take its time or call the
    // getters without blocking on that lock.
    change(*changed);
    platform::MutexLock guard(stateMutex_);
    // New data may have been stored while change ran. If the copy was made from A and B has since
    // replaced it, the pointers differ, the edited copy of A is dropped and B stays. Holding
    // current keeps A alive, so its address cannot be reused by B.
    if (videoIndexingData_ != current) return false;
    videoIndexingData_ = std::move(changed);
    return true;
}

std::optional<std::string> AdNetwork::mappedKeywords() const {
    platform::MutexLock guard(stateMutex_);
    return mappedKeywords_;
}

void AdNetwork::setMappedKeywords(std::optional<std::string> keywords) {
    platform::MutexLock guard(stateMutex_);
    mappedKeywords_ = std::move(keywords);
}

std::optional<std::vector<std::int64_t>> AdNetwork::longestTimeCodes() const {
    platform::MutexLock guard(stateMutex_);
    return longestTimeCodes_;
}

void AdNetwork::setLongestTimeCodes(std::optional<std::vector<std::int64_t>> window) {
    platform::MutexLock guard(stateMutex_);
    longestTimeCodes_ = std::move(window);
}

void AdNetwork::setup(std::string writeKey, CompletionHandler<Container> completion) {
    bool blacklisted;
    {
        // The lock covers the gate test only: sending may deliver a failure inline on the main
        // thread, and no completion may run while the lock is held.
        platform::MutexLock guard(lock_);
        blacklisted = cappingManager_->isBlacklisted();
    }
    if (blacklisted) {
        // A blacklisted client sends no request, and a container stored earlier stays in place.
        if (completion) {
            CallbackQueue::currentMainOrAsync().deliverFailure<Container>(
                OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError("Client is in blacklist")),
                std::move(completion));
        }
        return;
    }
    // The callback owns a reference to this object, which keeps it alive until the answer arrives.
    auto self = shared_from_this();
    fetchContainer(writeKey, CallbackQueue::currentMainOrAsync(),
                   [self, writeKey, completion = std::move(completion)](Result<Container> result) {
                       self->handleContainerResult(std::move(result), writeKey, completion);
                   });
}

void AdNetwork::fetchContainer(std::string writeKey, CallbackQueue callbackQueue,
                               CompletionHandler<Container> completion) {
    InitContainerRequest request(std::move(writeKey));
    Session::sharedInstance()->send(request, std::move(callbackQueue), std::move(completion));
}

void AdNetwork::handleContainerResult(Result<Container> result, const std::string& writeKey,
                                      const CompletionHandler<Container>& completion) {
    if (const Container* fetched = result.ifSuccess()) {
        Container stored = *fetched;
        stored.configurationID = writeKey;
        // Copied out now because stored is moved into container_ before setConfig runs.
        Capping capping = stored.capping;
        {
            platform::MutexLock guard(stateMutex_);
            container_ = std::move(stored);
        }
        cappingManager_->setConfig(capping);
        sdkPrint("The Orbelan SDK setup done.");
    } else {
        // The fixed line says little ("Not yet implemented: "); the case beside it says what went wrong.
        const std::string prefix = "[OrbelanUniversalSDK] ";
        platform::Console::writeLine(
            prefix + "OrbelanAdNetwork couldn't be initialized due to " + result.error().description(),
            platform::Console::Level::error);
        platform::Console::writeLine(prefix + "The container request failed: " + caseDescription(result.error()),
                                     platform::Console::Level::error);
    }
    // Runs last, so completion already finds the new container and capping in place. The result is
    // still whole here, since only a copy of its container was moved.
    if (completion) completion(std::move(result));
}

void AdNetwork::handleVideoIndexingResult(Result<std::shared_ptr<VideoIndexingData>> result,
                                          const CompletionHandler<std::vector<std::int64_t>>& completion) {
    if (const auto* fetched = result.ifSuccess()) {
        // A success with a null pointer becomes empty data, so videoIndexingData_ is set and later
        // updates have something to change.
        std::shared_ptr<VideoIndexingData> data = *fetched ? *fetched : std::make_shared<VideoIndexingData>();
        std::vector<std::int64_t> starts;
        if (data->timecodes) {
            starts.reserve(data->timecodes->size());
            // Gives one start per time code, in order: starts of 10, none and 30 become 10, 0 and
            // 30. Without timecodes the list is empty and still a success.
            for (const auto& timeCode : *data->timecodes) starts.push_back(timeCode.start.value_or(0));
        }
        {
            platform::MutexLock guard(stateMutex_);
            videoIndexingData_ = std::move(data);
            // Cleared under the same lock as the swap, so a reader that has seen the new data
            // cannot then read the window set before it.
            longestTimeCodes_.reset();
        }
        sdkPrint("The Orbelan SDK was setup video indexing data");
        if (completion) completion(Result<std::vector<std::int64_t>>::success(std::move(starts)));
    } else {
        // A failure leaves the earlier data and window untouched.
        sdkPrint("Video Indexing data couldn't be failed due to ", result.error().description());
        if (completion) completion(Result<std::vector<std::int64_t>>::failure(result.error()));
    }
}

}  // namespace orbelan
