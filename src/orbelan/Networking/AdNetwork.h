#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Ads/Indexing/VideoIndexingData.h"
#include "orbelan/Core/CallbackQueue.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Networking/CappingManager.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

/// The process-wide runtime of the ad network: the container configuration fetched at start-up,
/// the video-indexing data of the content last fetched and the contextual-ad state. Every member is
/// safe to call from any thread; completions run on the main thread and never under a lock.
class AdNetwork : public std::enable_shared_from_this<AdNetwork> {
public:
    /// A new runtime without container; installs a new CappingManager (without a capping record)
    /// and a new AdController as the shared ones. Start-up makes one and stores it as the shared instance.
    static std::shared_ptr<AdNetwork> make();

    /// The shared runtime; stops the process when start-up has not stored one.
    static std::shared_ptr<AdNetwork> sharedInstance();
    /// Replaces the shared runtime (start-up does, on every call).
    static void setSharedInstance(std::shared_ptr<AdNetwork> adNetwork);

    /// A copy of the container, absent until a successful container reply to this runtime.
    std::optional<Container> container() const;
    /// The indexing document of the content last fetched, absent until one arrived. The snapshot never
    /// changes: marks on its time codes are made through updateVideoIndexingData, and later readers see them.
    std::shared_ptr<const VideoIndexingData> videoIndexingData() const;
    /// Runs change on a copy of the indexing document (marking time codes, say) and keeps the copy; changes
    /// run one at a time, so none is lost, and snapshots already handed out stay as they were. Gives false
    /// when there is no document (change is not called) or when new data was stored while change ran (the
    /// new data wins, with its own unmarked time codes). change must not call updateVideoIndexingData.
    bool updateVideoIndexingData(const std::function<void(VideoIndexingData&)>& change) EXCLUDES(indexingUpdateMutex_);
    /// The keywords the contextual-ad loader last chose, joined by ","; absent until it sets them.
    std::optional<std::string> mappedKeywords() const;
    /// Replaces the contextual keywords.
    void setMappedKeywords(std::optional<std::string> keywords);
    /// The playback window [lowest, highest] that already served a contextual ad.
    std::optional<std::vector<std::int64_t>> longestTimeCodes() const;
    /// Replaces the served playback window.
    void setLongestTimeCodes(std::optional<std::vector<std::int64_t>> window);
    /// The blacklist gate this runtime installed and writes its capping record into.
    const std::shared_ptr<CappingManager>& cappingManager() const { return cappingManager_; }

    /// Fetches the container for writeKey unless the gate already says the app is blacklisted, in
    /// which case completion (if any) gets coreError("Client is in blacklist") and nothing is fetched.
    void setup(std::string writeKey, CompletionHandler<Container> completion = {});
    /// Sends the container request for writeKey through the shared Session.
    void fetchContainer(std::string writeKey, CallbackQueue callbackQueue, CompletionHandler<Container> completion);
    /// Stores a fetched container (with writeKey as its configurationID) and its capping record, or
    /// prints why the fetch failed; then hands the result to completion.
    void handleContainerResult(Result<Container> result, const std::string& writeKey,
                               const CompletionHandler<Container>& completion);
    /// Stores fetched indexing data and completes with the start second of every time code (0 for
    /// one without start), or prints why the fetch failed and passes the failure on.
    void handleVideoIndexingResult(Result<std::shared_ptr<VideoIndexingData>> result,
                                   const CompletionHandler<std::vector<std::int64_t>>& completion);

private:
    AdNetwork();

    // Serialises set-up's test of the blacklist gate; it guards no field and is never held while a
    // request is sent or a completion runs.
    platform::Mutex lock_;
    // Set once by the constructor; the manager guards its own state.
    const std::shared_ptr<CappingManager> cappingManager_;

    // Serialises the changes of updateVideoIndexingData, which run outside stateMutex_ so that the
    // caller's change may print; taken before stateMutex_, never the other way round.
    platform::Mutex indexingUpdateMutex_ ACQUIRED_BEFORE(stateMutex_);
    // Guards the four fields below: every read copies under it, every write replaces under it, and
    // nothing else (no request, no completion, no log) runs while it is held. Never held together with lock_.
    mutable platform::Mutex stateMutex_;
    std::optional<Container> container_ GUARDED_BY(stateMutex_);
    // Replaced, never changed in place, so that a snapshot handed out stays valid without the lock.
    std::shared_ptr<const VideoIndexingData> videoIndexingData_ GUARDED_BY(stateMutex_);
    std::optional<std::string> mappedKeywords_ GUARDED_BY(stateMutex_);
    std::optional<std::vector<std::int64_t>> longestTimeCodes_ GUARDED_BY(stateMutex_);
};

}  // namespace orbelan
