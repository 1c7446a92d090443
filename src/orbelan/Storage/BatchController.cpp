#include "orbelan/Storage/BatchController.h"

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

}  // namespace

std::shared_ptr<BatchController> BatchController::shared() {
    static const std::shared_ptr<BatchController> instance = make(Batch::Context::current());
    return instance;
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
    std::string key = writeKey + kWriteKeySuffix;
    Batch record = makeBatch(name, key, requestId, anonymousId);
    record.setAdData(name, data);
    std::string sentAt = localTimestamp();
    auto queue = platform::DispatchQueue::main();
    if (queue->isCurrent()) {
        append(std::move(record), std::move(key), std::move(sentAt));
        return;
    }
    queue->async([self = shared_from_this(), record = std::move(record), key = std::move(key),
                  sentAt = std::move(sentAt)]() mutable {
        self->append(std::move(record), std::move(key), std::move(sentAt));
    });
}

std::size_t BatchController::pendingCount() const { return pending_.size(); }

std::vector<Batch> BatchController::pendingRecords() const {
    std::vector<Batch> records;
    records.reserve(pending_.size());
    for (const auto& entry : pending_) records.push_back(entry.record);
    return records;
}

std::size_t BatchController::pendingBytes() const { return listBytes(pending_.size(), recordBytes_); }

void BatchController::append(Batch record, std::string key, std::string sentAt) {
    // Each record is measured once, when it arrives, so the size rule costs the same however long
    // the list is. The list's JSON is its records' JSON joined by commas inside brackets.
    auto encoded = platform::json::encode(record);
    if (!encoded) {
        // Kept, such a record would fail every later body; report it and go on without it.
        platform::Console::writeLine("Encode Batch Error: " + encoded.error().description());
        return;
    }
    std::size_t bytes = platform::writeJson(*encoded).size();

    while (pending_.size() >= settings_.maxPendingRecords) dropOldest();
    recordBytes_ += bytes;
    pending_.push_back(Pending{std::move(record), bytes});
    lastKey_ = std::move(key);
    lastSentAt_ = std::move(sentAt);

    if (pendingBytes() >= kPostAtBytes) {
        // Everything waiting goes now; the delayed post would only repeat it.
        cancelDelayedPost();
        postPending();
    } else {
        scheduleDelayedPost();
    }
}

void BatchController::dropOldest() {
    recordBytes_ -= pending_.front().bytes;
    pending_.pop_front();
    sdkPrint("Bid metrics over the limit of ", settings_.maxPendingRecords, " records; dropped the oldest.");
}

void BatchController::scheduleDelayedPost() {
    cancelDelayedPost();
    timer_ = platform::DispatchTimer::make(platform::DispatchQueue::main());
    std::weak_ptr<BatchController> weak = weak_from_this();
    timer_->setEventHandler([weak] {
        if (auto self = weak.lock()) self->postPending();
    });
    timer_->schedule(kPostDelay);
    timer_->resume();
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
    body.batches.reserve(pending_.size());
    for (auto& entry : pending_) body.batches.push_back(std::move(entry.record));
    body.sentAt = lastSentAt_;
    body.typeSDK = "adnetwork";
    pending_.clear();
    recordBytes_ = 0;
    send(std::move(body));
}

void BatchController::send(BatchRequest body) {
    PostBatchRequest request(HTTPMethod::post, "", AuthenticationMethod::none(),
                             std::make_shared<const StringParsePipeline>(), std::move(body));
    // The records left the list when the body was made; a failed post is not retried.
    Session::sharedInstance()->send(request, CallbackQueue::currentMainOrAsync());
}

}  // namespace orbelan
