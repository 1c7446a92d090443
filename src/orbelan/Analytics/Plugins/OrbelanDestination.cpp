#include "orbelan/Analytics/Plugins/OrbelanDestination.h"

#include <system_error>

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Core/CallbackQueue.h"
#include "orbelan/Core/ErrorCase.h"
#include "orbelan/Core/SDKVersion.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/Client/StringParsePipeline.h"
#include "orbelan/Storage/PostBatchRequest.h"
#include "orbelan/Storage/Storage.h"
#include "orbelan/Utils/Helpers.h"
#include "platform/net/URLSessionTask.h"
#include "platform/system/BackgroundTasks.h"
#include "platform/system/Console.h"
#include "platform/ui/Application.h"

namespace orbelan {

OrbelanDestination::UploadTaskInfo::UploadTaskInfo(std::filesystem::path url,
                                                   std::shared_ptr<platform::URLSessionTask> task)
    : url(std::move(url)), task(std::move(task)) {
    if (!platform::Application::shared()) return;  // an app extension: no background time to ask for
    using platform::BackgroundTasks;
    // The expiration handler reads the identifier from a cell that is filled once begin() has returned.
    auto cell = std::make_shared<std::atomic<BackgroundTasks::Identifier>>(BackgroundTasks::invalid);
    std::weak_ptr<platform::URLSessionTask> weakTask = this->task;
    const auto identifier = BackgroundTasks::shared().begin([cell, weakTask] {
        if (auto running = weakTask.lock()) running->cancel();
        BackgroundTasks::shared().end(cell->load());
    });
    cell->store(identifier);
    cleanup = [identifier] { BackgroundTasks::shared().end(identifier); };
}

OrbelanDestination::OrbelanDestination()
    : uploadsQueue_(platform::DispatchQueue::make("uploads.orbelan.com")),
      flushQueue_(platform::DispatchQueue::make("flush.orbelan.com")) {}

OrbelanDestination::~OrbelanDestination() = default;

const std::string& OrbelanDestination::key() const {
    static const std::string kKey(Settings::builtInDestinationKey);
    return kKey;
}

std::string OrbelanDestination::version() { return sdkVersion(); }

void OrbelanDestination::setAnalytics(const std::shared_ptr<Analytics>& analytics) {
    DestinationPlugin::setAnalytics(analytics);
    if (!analytics) return;
    {
        platform::MutexLock guard(lock_);
        storage_ = analytics->storage();
    }
    std::weak_ptr<OrbelanDestination> weak = weak_from_this();
    analytics->store().subscribe<System>(weak, true, platform::DispatchQueue::main(), [weak](System state) {
        if (auto self = weak.lock()) self->systemUpdate(state);
    });
}

void OrbelanDestination::systemUpdate(const System& state) {
    std::weak_ptr<OrbelanDestination> weak = weak_from_this();
    auto timer = std::make_shared<QueueTimer>(state.configuration->values.flushInterval,
                                              platform::DispatchQueue::main(), [weak] {
                                                  if (auto self = weak.lock()) self->flush();
                                              });
    std::shared_ptr<QueueTimer> previous;  // released outside the lock, which stops it
    platform::MutexLock guard(lock_);
    previous = std::exchange(flushTimer_, std::move(timer));
    flushAt_ = state.configuration->values.flushAt;
}

void OrbelanDestination::update(const Settings& settings, UpdateType) {
    auto entry = settings.integrationSettings(key());
    const auto text = [&](const char* name) -> std::optional<std::string> {
        if (!entry) return std::nullopt;
        auto found = entry->find(name);
        if (found == entry->end()) return std::nullopt;
        const auto value = found->second.ifString();
        return value ? std::optional<std::string>(*value) : std::nullopt;
    };
    auto apiKey = text("apiKey");
    auto apiHost = text("apiHost");
    platform::MutexLock guard(lock_);
    apiKey_ = std::move(apiKey);
    apiHost_ = std::move(apiHost);
}

EventPtr<RawEvent> OrbelanDestination::execute(EventPtr<RawEvent> event) {
    if (!event) return nullptr;
    auto result = process(std::move(event));
    if (result) queueEvent(*result);
    return result;
}

void OrbelanDestination::queueEvent(const RawEvent& event) {
    auto storage = this->storage();
    if (!storage) return;
    storage->write(Storage::Constants::events, event);
    // One atomic step: two threads never both miss the threshold or both read the same count.
    const auto count = eventCount_.fetch_add(1) + 1;
    if (count < flushAt() || flushScheduled_.exchange(true)) return;
    // The flush finishes a file, which waits for the disk: it runs on the flush queue, so that the
    // caller's thread only ever pays for appending its event.
    std::weak_ptr<OrbelanDestination> weak = weak_from_this();
    flushQueue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->flushScheduled_.store(false);
        self->flush();
    });
}

void OrbelanDestination::log(const std::string& message, const char* function, std::int64_t line) const {
    if (auto engine = analytics()) engine->log(message, std::nullopt, function, line);
}

void OrbelanDestination::flush() {
    auto storage = this->storage();
    auto engine = analytics();
    if (!storage || !engine) return;
    eventCount_.store(0);

    // Checking for running uploads and claiming the right to start new ones is one step, so that two
    // flushes on different threads never upload the same file.
    std::size_t pending = 0;
    uploadsQueue_->sync([&] {
        assertOnUploadsQueue();
        cleanupUploads();
        pending = uploads_.size() + (flushing_ ? 1 : 0);
        if (pending == 0) flushing_ = true;
    });
    log("Uploads in-progress: " + std::to_string(pending), "flush()", __LINE__);
    if (pending != 0) {
        // The file being filled is finished only by a flush that uploads it: finishing it now would only
        // cut the stream into more, smaller files, each one more file to create, rename and send.
        log("Skipping processing; Uploads in progress.", "flush()", __LINE__);
        return;
    }
    auto files = storage->readEventFiles(Storage::Constants::events).value_or(Storage::EventFiles{});

    std::vector<UploadTaskInfo> started;
    for (const auto& file : files) {
        // While the collector is unreachable the files pile up: one flush opens at most this many
        // connections, and the next flush takes the rest.
        if (started.size() == maxUploadsPerFlush) break;
        std::error_code ignored;
        if (!std::filesystem::exists(file, ignored)) continue;  // deleted by an upload that ended since
        log("Processing Batch:\n" + file.filename().string(), "flush()", __LINE__);
        auto session = Session::sharedInstance();
        PostBatchRequest request(HTTPMethod::post, "", AuthenticationMethod::none(),
                                 std::make_shared<StringParsePipeline>(), std::nullopt);
        auto handled = std::make_shared<std::atomic<bool>>(false);
        auto self = shared_from_this();
        // The answer is handled where it arrives, not on the main queue: a delivered file is deleted even
        // when the host never drains that queue again (a prompt shutdown), so the next start cannot send
        // it twice. The wait for transfers at shutdown covers this handling too.
        auto task = session->upload(request, CallbackQueue::untouch(), file,
                                    [self, file, storage, engine, handled](Result<std::string> result) {
                                        self->uploadCompleted(file, result, storage, engine, handled);
                                    });
        if (!task) continue;  // the failure reached the completion handler; the file stays
        UploadTaskInfo info(file, task->task());
        info.handled = handled;
        started.push_back(std::move(info));
    }
    uploadsQueue_->sync([&] {
        assertOnUploadsQueue();
        for (auto& info : started) uploads_.push_back(std::move(info));
        flushing_ = false;
    });
}

namespace {

// The text form of an upload's result. A failure's description is often only "Not yet implemented: ", so the
// error's case and values follow it to say what failed.
std::string uploadResultText(const Result<std::string>& result, const std::optional<std::string>& description) {
    if (result.isSuccess()) return "success(" + result.value() + ")";
    return "failure(" + description.value_or("") + "), cause: " + caseDescription(result.error());
}

}  // namespace

void OrbelanDestination::uploadCompleted(const std::filesystem::path& file, const Result<std::string>& result,
                                         const std::shared_ptr<Storage>& storage, const std::shared_ptr<Analytics>&,
                                         const std::shared_ptr<std::atomic<bool>>& handled) {
    const auto description = result.isSuccess() ? std::nullopt : result.error().errorDescription();
    platform::Console::writeLine("DMP tracking result: " + uploadResultText(result, description));
    const bool remove = result.isSuccess() || (description && description->find(badRequestText()) != std::string::npos);
    if (remove) storage->remove(file);
    handled->store(true);
    if (remove) {
        uploadsQueue_->sync([&] {
            assertOnUploadsQueue();
            cleanupUploads();
        });
    }
    log("Processed: " + file.filename().string(), "flush()", __LINE__);
}

std::size_t OrbelanDestination::cleanupUploads() {
    std::size_t removed = 0;
    std::vector<UploadTaskInfo> kept;
    for (auto& info : uploads_) {
        // A record stays until its completion has decided about the file, so that a later flush cannot
        // upload a file whose deletion is still on its way.
        const bool ended = info.task->state() != platform::URLSessionTask::State::running && info.handled->load();
        if (!ended) {
            kept.push_back(std::move(info));
            continue;
        }
        if (info.cleanup) info.cleanup();
        ++removed;
    }
    uploads_ = std::move(kept);
    log("Cleaned up " + std::to_string(removed) + " non-running uploads.", "cleanupUploads()", __LINE__);
    return removed;
}

std::size_t OrbelanDestination::pendingUploadCount() const {
    std::size_t count = 0;
    uploadsQueue_->sync([&] {
        assertOnUploadsQueue();
        count = uploads_.size();
    });
    return count;
}

void OrbelanDestination::applicationDidEnterBackground(const std::shared_ptr<platform::Application>&) {
    if (auto timer = flushTimer()) timer->suspend();
    flush();
}

void OrbelanDestination::applicationWillEnterForeground(const std::shared_ptr<platform::Application>&) {
    if (auto timer = flushTimer()) timer->resume();
}

std::shared_ptr<QueueTimer> OrbelanDestination::flushTimer() const {
    platform::MutexLock guard(lock_);
    return flushTimer_;
}

std::int64_t OrbelanDestination::flushAt() const {
    platform::MutexLock guard(lock_);
    return flushAt_;
}

std::optional<std::string> OrbelanDestination::apiKey() const {
    platform::MutexLock guard(lock_);
    return apiKey_;
}

std::optional<std::string> OrbelanDestination::apiHost() const {
    platform::MutexLock guard(lock_);
    return apiHost_;
}

std::shared_ptr<Storage> OrbelanDestination::storage() const {
    platform::MutexLock guard(lock_);
    return storage_;
}

}  // namespace orbelan
