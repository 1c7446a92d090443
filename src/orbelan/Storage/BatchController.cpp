#include "orbelan/Storage/BatchController.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "orbelan/Core/CallbackQueue.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/Client/StringParsePipeline.h"
#include "orbelan/Storage/PostBatchRequest.h"
#include "orbelan/Utils/Helpers.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/json/JsonWriter.h"
#include "platform/system/Console.h"
#include "platform/thread/HookSlot.h"
#include "platform/thread/Mutex.h"
#include "platform/time/Clock.h"

namespace orbelan {
namespace {

// Local wall-clock time of the platform clock as "yyyy-MM-dd HH:mm:ss".
std::string localTimestamp() {
    std::time_t seconds = std::chrono::system_clock::to_time_t(platform::Clock::wallNow());
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

// Size of "[r1,r2,…]" for records whose own sizes add up to recordBytes.
std::size_t listBytes(std::size_t count, std::size_t recordBytes) {
    return count == 0 ? 2 : 2 + recordBytes + (count - 1);
}

// The upload's JSON, laid out as the writer lays out shell, with the records' own texts (written when
// they arrived) as its "batch": the records are not encoded a second time. Absent when shell does not
// encode to an object with that member; the post then encodes everything itself.
std::optional<std::string> writeBody(const BatchRequest& shell, const std::vector<std::string>& records,
                                     std::size_t listSize) {
    auto encoded = platform::json::encode(shell);
    if (!encoded) return std::nullopt;
    const auto* object = encoded->ifObject();
    if (!object || !object->contains("batch")) return std::nullopt;
    std::string text;
    text.reserve(listSize + 256);
    text.push_back('{');
    bool first = true;
    for (const auto& [key, member] : *object) {
        if (!first) text.push_back(',');
        first = false;
        platform::appendJsonString(text, key);
        text.push_back(':');
        if (key != "batch") {
            text += platform::writeJson(member);
            continue;
        }
        text.push_back('[');
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i > 0) text.push_back(',');
            text += records[i];
        }
        text.push_back(']');
    }
    text.push_back('}');
    return text;
}

// The shared collector, made on first use, and the settings it is made with.
struct SharedCollector {
    platform::Mutex mutex;
    BatchController::Settings settings GUARDED_BY(mutex);
    std::shared_ptr<BatchController> instance GUARDED_BY(mutex);
};

SharedCollector& sharedCollector() {
    static SharedCollector shared;
    return shared;
}

platform::HookSlot<BatchController::Faults>& faultsSlot() {
    static auto* slot = new platform::HookSlot<BatchController::Faults>();  // never destroyed: posts may end at exit
    return *slot;
}

}  // namespace

void BatchController::setFaults(Faults faults) { faultsSlot().set(std::move(faults)); }

std::shared_ptr<BatchController> BatchController::shared() {
    auto& shared = sharedCollector();
    platform::MutexLock lock(shared.mutex);
    if (!shared.instance) {
        shared.instance = make(Batch::Context::current(), shared.settings);
        BidMetricSink::setShared(shared.instance);
    }
    return shared.instance;
}

void BatchController::resetShared() {
    std::shared_ptr<BatchController> previous;  // released outside the lock: its end cancels its timer
    auto& shared = sharedCollector();
    platform::MutexLock lock(shared.mutex);
    previous = std::move(shared.instance);
}

bool BatchController::setSharedSettings(Settings settings) {
    auto& shared = sharedCollector();
    platform::MutexLock lock(shared.mutex);
    if (shared.instance) return false;
    shared.settings = settings;
    return true;
}

std::shared_ptr<BatchController> BatchController::make(Batch::Context context) {
    return make(std::move(context), Settings{});
}

std::shared_ptr<BatchController> BatchController::make(Batch::Context context, Settings settings) {
    return std::shared_ptr<BatchController>(new BatchController(std::move(context), settings));
}

BatchController::BatchController(Batch::Context context, Settings settings)
    : context_(std::move(context)), settings_(settings.maxPendingRecords == 0 ? Settings{} : settings) {}

BatchController::~BatchController() {
    if (timer_) timer_->cancel();
}

Batch BatchController::makeBatch(BatchType name, std::string writeKey, std::string requestId,
                                 std::string anonymousId) const {
    Batch record;
    record.anonymousId = std::move(anonymousId);
    record.name = name;
    record.requestId = std::move(requestId);
    record.timestamp = localTimestamp();
    record.type = BatchEventType::track;
    record.writeKey = std::move(writeKey);
    record.context = context_;
    return record;
}

void BatchController::addBatch(BatchType name, const std::string& writeKey, const std::string& requestId,
                               std::optional<AdData> data, const std::string& anonymousId) {
    addBatches(1, name, writeKey, requestId, data, anonymousId);
}

void BatchController::addBatches(std::size_t count, BatchType name, const std::string& writeKey,
                                 const std::string& requestId, const std::optional<AdData>& data,
                                 const std::string& anonymousId) {
    if (count == 0) return;
    std::string key = writeKey + kWriteKeySuffix;
    Batch record = makeBatch(name, key, requestId, anonymousId);
    record.setAdData(name, data);
    std::string sentAt = localTimestamp();
    // Each record is written once, here, on the caller's thread: the main queue only keeps the list. Copies
    // of one metric share the text.
    auto encoded = platform::json::encodeText(record);
    if (!encoded) {
        // Kept, such a record would fail every later body; report it and go on without it.
        platform::Console::writeLine("Encode Batch Error: " + encoded.error().description());
        return;
    }
    std::vector<Arrival> arrivals;
    arrivals.reserve(count);
    for (std::size_t i = 1; i < count; ++i) arrivals.push_back(Arrival{record, *encoded, key, sentAt});
    arrivals.push_back(Arrival{std::move(record), std::move(*encoded), std::move(key), std::move(sentAt)});
    auto queue = platform::DispatchQueue::main();
    if (queue->isCurrent()) {
        platform::assertOnMainQueue("BatchController::addBatch");
        drainInbox();  // what other threads recorded earlier goes first
        for (auto& arrival : arrivals) append(std::move(arrival));
        return;
    }
    bool first = false;
    {
        platform::MutexLock lock(inboxMutex_);
        first = inbox_.empty();
        for (auto& arrival : arrivals) inbox_.push_back(std::move(arrival));
    }
    if (first) {
        queue->async([self = shared_from_this()] {
            platform::assertOnMainQueue("BatchController::addBatch");
            self->drainInbox();
        });
    }
}

void BatchController::drainInbox() {
    std::vector<Arrival> arrivals;
    {
        platform::MutexLock lock(inboxMutex_);
        arrivals.swap(inbox_);
    }
    for (auto& arrival : arrivals) append(std::move(arrival));
}

std::size_t BatchController::pendingCount() const {
    platform::assertOnMainQueue("BatchController::pendingCount");
    return pending_.size();
}

std::vector<Batch> BatchController::pendingRecords() const {
    platform::assertOnMainQueue("BatchController::pendingRecords");
    std::vector<Batch> records;
    records.reserve(pending_.size());
    for (const auto& entry : pending_) records.push_back(entry.record);
    return records;
}

std::size_t BatchController::pendingBytes() const {
    platform::assertOnMainQueue("BatchController::pendingBytes");
    return listBytes(pending_.size(), recordBytes_);
}

void BatchController::append(Arrival arrival) {
    // Each record is measured once, when it arrives, so the size rule costs the same however long
    // the list is. The list's JSON is its records' JSON joined by commas inside brackets.
    while (pending_.size() >= settings_.maxPendingRecords) dropOldest();
    recordBytes_ += arrival.json.size();
    pending_.push_back(Pending{std::move(arrival.record), std::move(arrival.json)});
    lastKey_ = std::move(arrival.key);
    lastSentAt_ = std::move(arrival.sentAt);

    if (pendingBytes() >= kPostAtBytes) {
        // Everything waiting goes now; the delayed post would only repeat it.
        cancelDelayedPost();
        postPending();
    } else {
        scheduleDelayedPost();
    }
}

void BatchController::dropOldest() {
    recordBytes_ -= pending_.front().json.size();
    pending_.pop_front();
    sdkPrint("Bid metrics over the limit of ", settings_.maxPendingRecords, " records; dropped the oldest.");
}

void BatchController::scheduleDelayedPost() {
    // Each metric only moves the due time; the one timer of a quiet spell, if it fires before then,
    // waits out the rest. Re-arming the clock for every metric cost more than recording the metric.
    postDue_ = platform::Clock::current()->steadyTime() + kPostDelay;
    if (timer_) return;
    timer_ = platform::DispatchTimer::make(platform::DispatchQueue::main());
    std::weak_ptr<BatchController> weak = weak_from_this();
    timer_->setEventHandler([weak] {
        platform::assertOnMainQueue("BatchController's delayed post");
        if (auto self = weak.lock()) self->delayedPostFired();
    });
    timer_->schedule(kPostDelay);
    timer_->resume();
}

void BatchController::delayedPostFired() {
    const auto now = platform::Clock::current()->steadyTime();
    if (timer_ && now < postDue_) {
        timer_->schedule(postDue_ - now);
        return;
    }
    cancelDelayedPost();
    postPending();
}

void BatchController::cancelDelayedPost() {
    if (!timer_) return;
    timer_->cancel();
    timer_.reset();
}

void BatchController::postPending() {
    if (pending_.empty()) return;
    // The post takes exactly the records it carries: what arrives while it is in flight waits for
    // a post of its own, so nothing is sent twice and nothing is lost to its completion.
    BatchRequest body;
    body.writeKey = lastKey_;
    body.sentAt = lastSentAt_;
    body.typeSDK = "adnetwork";
    std::vector<std::string> texts;
    texts.reserve(pending_.size());
    for (auto& entry : pending_) texts.push_back(std::move(entry.json));
    std::optional<std::string> written = writeBody(body, texts, listBytes(pending_.size(), recordBytes_));
    body.batches.reserve(pending_.size());
    for (auto& entry : pending_) body.batches.push_back(std::move(entry.record));
    pending_.clear();
    recordBytes_ = 0;
    send(std::move(body), std::move(written));
}

void BatchController::send(BatchRequest body, std::optional<std::string> writtenBody) {
    auto parser = std::make_shared<const StringParsePipeline>();
    // The records left the list when the body was made; a failed post is not retried.
    std::shared_ptr<SessionTask> task;
    if (writtenBody) {
        PostBatchRequest request(HTTPMethod::post, "", AuthenticationMethod::none(), std::move(parser), std::move(body),
                                 std::move(*writtenBody));
        task = Session::sharedInstance()->send(request, CallbackQueue::currentMainOrAsync());
    } else {
        PostBatchRequest request(HTTPMethod::post, "", AuthenticationMethod::none(), std::move(parser),
                                 std::move(body));
        task = Session::sharedInstance()->send(request, CallbackQueue::currentMainOrAsync());
    }
    if (!task) return;
    platform::MutexLock guard(postsMutex_);
    std::erase_if(posts_, [](const auto& post) { return post->state() == platform::URLSessionTask::State::completed; });
    posts_.push_back(task->task());
}

void BatchController::cancelUnansweredPosts() {
    std::vector<std::shared_ptr<platform::URLSessionTask>> posts;
    {
        platform::MutexLock guard(postsMutex_);
        posts.swap(posts_);
    }
    // Newest first: those still waiting for a connection are cancelled before an older post's cancel frees one, which
    // the host line would otherwise hand to a waiting post.
    const auto afterCancel = faultsSlot().get().afterPostCancelled;
    for (auto post = posts.rbegin(); post != posts.rend(); ++post) {
        (*post)->cancel();
        if (afterCancel) afterCancel(posts, **post);
    }
}

std::size_t BatchController::unansweredPostCount() const {
    platform::MutexLock guard(postsMutex_);
    return static_cast<std::size_t>(std::count_if(posts_.begin(), posts_.end(), [](const auto& post) {
        return post->state() != platform::URLSessionTask::State::completed;
    }));
}

}  // namespace orbelan
