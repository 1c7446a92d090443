#include "orbelan/Analytics/Plugins/OrbelanDestination.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/AnalyticsStorage.h"
#include "orbelan/Core/CallbackQueue.h"
#include "orbelan/Core/ErrorCase.h"
#include "orbelan/Core/SDKVersion.h"
#include "orbelan/Networking/BidMetricSink.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/Client/StringParsePipeline.h"
#include "orbelan/Storage/PostBatchRequest.h"
#include "orbelan/Storage/Storage.h"
#include "orbelan/Utils/Helpers.h"
#include "orbelan/Utils/WeakRegistry.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSessionTask.h"
#include "platform/system/BackgroundTasks.h"
#include "platform/system/Console.h"
#include "platform/thread/HookSlot.h"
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

namespace {

// Destinations kept for a delivery at the end of the process. Never destroyed: destinations may go at exit.
struct DestinationList {
    platform::Mutex lock;
    std::vector<std::shared_ptr<OrbelanDestination>> destinations GUARDED_BY(lock);
};

// The destinations whose engines were replaced, kept until a delivery at the end of the process has sent what
// their storages hold.
DestinationList& retiredDestinations() {
    static auto* retired = new DestinationList();
    return *retired;
}

// Set from the start of a delivery at the end of the process until the kit is used again (an event stored, a
// start): no flush but the delivery's own rounds starts uploads meanwhile, so that none starts that the rest of
// the bound cannot wait for, or once shutdown has returned and the host may be exiting.
std::atomic<bool> gFlushesHeld{false};

// The destinations whose storages hold back the events stored from the start of a delivery at the end of the process
// until endHoldingBack, which the shutdown running it calls before it returns. Meanwhile the kit's use neither resumes
// the flushes nor schedules one: what the host stores then stays on disk.
DestinationList& holdingBack() {
    static auto* holding = new DestinationList();
    return *holding;
}

std::atomic<bool> gHoldingBack{false};

void resumeFlushes() {
    if (gHoldingBack.load(std::memory_order_acquire)) return;
    if (gFlushesHeld.load(std::memory_order_relaxed)) gFlushesHeld.store(false, std::memory_order_relaxed);
}

constexpr auto kGrace = OrbelanDestination::grace;
// The grace's part for reading the answers and cancelling; the threads' stop has the rest.
constexpr auto kAnswersGrace = std::chrono::milliseconds(150);
// The longest the end of the uploads is waited for when the kernel holds the thread that does it: a host whose disk
// does not answer is not held for ever.
constexpr auto kHeldByTheKernel = std::chrono::seconds(5);

// The group of the uploads waiting in the host line, which a shutdown gives up.
constexpr char kWaitingUploads = 0;

// Never destroyed: destinations may go at exit.
platform::HookSlot<OrbelanDestination::Faults>& faultsSlot() {
    static auto* slot = new platform::HookSlot<OrbelanDestination::Faults>();
    return *slot;
}

// The plan as it stands now: a hook may replace it.
OrbelanDestination::Faults currentFaults() { return faultsSlot().get(); }

}  // namespace

void OrbelanDestination::setFaults(Faults faults) { faultsSlot().set(std::move(faults)); }

OrbelanDestination::OrbelanDestination()
    : flushQueue_(platform::DispatchQueue::make("flush.orbelan.com")), uploads_(std::make_shared<Uploads>()) {}

OrbelanDestination::~OrbelanDestination() = default;

const std::string& OrbelanDestination::key() const {
    static const std::string kKey(Settings::builtInDestinationKey);
    return kKey;
}

std::string OrbelanDestination::version() { return sdkVersion(); }

void OrbelanDestination::setAnalytics(const std::shared_ptr<Analytics>& analytics) {
    DestinationPlugin::setAnalytics(analytics);
    if (!analytics) return;
    resumeFlushes();
    auto uploads = uploadsOf(AnalyticsStorage::of(*analytics)->eventsDirectory());
    {
        platform::MutexLock guard(lock_);
        storage_ = AnalyticsStorage::of(*analytics);
        uploads_ = std::move(uploads);
    }
    std::weak_ptr<OrbelanDestination> weak = weak_from_this();
    analytics->store().subscribe<System>(weak, true, platform::DispatchQueue::main(), [weak](System state) {
        if (auto self = weak.lock()) self->systemUpdate(state);
    });
}

void OrbelanDestination::systemUpdate(const System& state) {
    if (retired_.load()) return;  // its engine is gone; the end of the process sends what it stored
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
    resumeFlushes();
    // One atomic step: two threads never both miss the threshold or both read the same count.
    const auto count = eventCount_.fetch_add(1) + 1;
    if (count < flushAt() || gHoldingBack.load(std::memory_order_acquire) || flushScheduled_.exchange(true)) return;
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

void OrbelanDestination::flush() { runFlush(false, maxUploadsPerFlush); }

OrbelanDestination::FlushOutcome OrbelanDestination::runFlush(bool atEnd, std::size_t limit,
                                                              std::chrono::steady_clock::time_point until,
                                                              int* listingError) {
    auto storage = this->storage();
    auto engine = analytics();
    if (!storage || (!engine && !atEnd)) return FlushOutcome::nothing;
    eventCount_.store(0);
    // The delivery at the end of the process starts every round itself, as its bound allows.
    if (!atEnd && gFlushesHeld.load(std::memory_order_relaxed)) return FlushOutcome::skipped;
    const auto uploads = this->uploads();

    // Checking for running uploads and claiming the right to start new ones is one step, so that two
    // flushes on different threads never upload the same file.
    std::size_t pending = 0;
    std::size_t cleaned = 0;
    uploads->queue->sync([&] {
        uploads->assertOnQueue();
        cleaned = cleanupUploads(*uploads);
        pending = uploads->records.size() + uploads->waiting + (uploads->flushing ? 1 : 0);
        if (pending != 0) return;
        uploads->flushing = true;
        uploads->roundStarted = std::chrono::steady_clock::now();
        uploads->busy->enter();
    });
    logCleanedUp(cleaned);
    log("Uploads in-progress: " + std::to_string(pending), "flush()", __LINE__);
    if (pending != 0) {
        // The file being filled is finished only by a flush that uploads it: finishing it now would only
        // cut the stream into more, smaller files, each one more file to create, rename and send.
        log("Skipping processing; Uploads in progress.", "flush()", __LINE__);
        return FlushOutcome::skipped;
    }
    // While the collector is unreachable the files pile up: one flush opens at most this many connections,
    // and the next flush takes the rest; one more is claimed only to know whether any is left. A claimed
    // file is this flush's alone to send and delete, also when another process uploads from the same folder.
    auto files = storage->claimEventFiles(Storage::Constants::events, limit + 1, until, listingError)
                     .value_or(Storage::EventFiles{});
    // A slow disk can make finding the files outlast the bound: an upload started then would go out after it.
    const bool late = std::chrono::steady_clock::now() >= until;
    if (late) {
        for (const auto& file : files) storage->release(file);
        files.clear();
    }
    const bool filesLeft = files.size() > limit;
    if (filesLeft) {
        storage->release(files.back());
        files.pop_back();
    }

    // Each file holds the busy group from here until its upload has been handled or given up. The uploads wait in
    // the host line, with every other request of the kit to the collector, until the network can carry them.
    const auto session = files.empty() ? nullptr : Session::sharedInstance();
    std::vector<HostLine::Entry> entries;
    for (const auto& file : files) {
        uploads->busy->enter();
        auto giveUp = [file, storage, uploads] {
            storage->release(file);
            uploads->queue->sync([&] {
                uploads->assertOnQueue();
                --uploads->waiting;
            });
            uploads->busy->leave();
        };
        auto start = [self = shared_from_this(), file, storage, uploads, session, atEnd, until,
                      giveUp](HostLine::Slot slot) {
            // What an ordinary flush queued before shutdown held flushes goes no more, and a round's upload that waited
            // for a connection until the bound (behind the kit's other requests to the collector) goes no more either:
            // shutdown gives it up a moment later.
            const bool held = !atEnd && gFlushesHeld.load(std::memory_order_relaxed);
            if (held || std::chrono::steady_clock::now() >= until) return giveUp();
            self->startUpload(file, storage, uploads, *session, std::move(slot));
        };
        entries.push_back(HostLine::Entry{std::move(start), std::move(giveUp), &kWaitingUploads});
    }
    uploads->queue->sync([&] {
        uploads->assertOnQueue();
        uploads->waiting += entries.size();
    });
    if (session) session->queueForHost(uploadRequest(), std::move(entries));
    uploads->queue->sync([&] {
        uploads->assertOnQueue();
        uploads->flushing = false;
    });
    uploads->busy->leave();
    if (late) return FlushOutcome::outOfTime;
    return filesLeft ? FlushOutcome::someFiles : FlushOutcome::everyFile;
}

PostBatchRequest OrbelanDestination::uploadRequest() {
    return PostBatchRequest(HTTPMethod::post, "", AuthenticationMethod::none(), std::make_shared<StringParsePipeline>(),
                            std::nullopt);
}

void OrbelanDestination::startUpload(const std::filesystem::path& file, const std::shared_ptr<Storage>& storage,
                                     const std::shared_ptr<Uploads>& uploads, Session& session, HostLine::Slot slot) {
    log("Processing Batch:\n" + file.filename().string(), "flush()", __LINE__);
    const auto request = uploadRequest();
    auto handled = std::make_shared<std::atomic<bool>>(false);
    auto self = shared_from_this();
    auto engine = analytics();
    // The answer is handled where it arrives, not on the main queue: a delivered file is deleted even when the host
    // never drains that queue again (a prompt shutdown), so the next start cannot send it twice. The wait for
    // transfers at shutdown covers this handling too.
    auto task = session.upload(request, CallbackQueue::untouch(), file, std::move(slot),
                               [self, file, storage, engine, handled, uploads](Result<std::string> result) {
                                   self->uploadCompleted(file, result, storage, engine, handled, *uploads);
                                   uploads->busy->leave();
                               });
    std::optional<UploadTaskInfo> info;
    // Without a task the failure reached the completion handler already; the file stays, released.
    if (task) {
        info.emplace(file, task->task());
        info->handled = handled;
    }
    if (const auto beforeRecorded = currentFaults().beforeUploadRecorded) beforeRecorded(*handled);
    bool answered = false;
    std::size_t cleaned = 0;
    uploads->queue->sync([&] {
        uploads->assertOnQueue();
        // The answer may have been handled already, on the delegate queue, by a completion that found no record to
        // clean up: this one goes at once, or it would count as pending until some later flush.
        answered = info && handled->load();
        if (info) uploads->records.push_back(std::move(*info));
        --uploads->waiting;
        if (answered) cleaned = cleanupUploads(*uploads);
    });
    if (answered) logCleanedUp(cleaned);
}

OrbelanDestination::Leftover& OrbelanDestination::Leftover::operator+=(const Leftover& other) {
    tally += other.tally;
    endBy = std::max(endBy, other.endBy);
    refused += other.refused;
    answeredEarly += other.answeredEarly;
    unanswered += other.unanswered;
    boundRanOut = boundRanOut || other.boundRanOut;
    noRoundFits = noRoundFits || other.noRoundFits;
    return *this;
}

OrbelanDestination::Leftover OrbelanDestination::finishDelivery(std::chrono::steady_clock::time_point deadline,
                                                                std::chrono::steady_clock::time_point graceFrom) {
    const auto uploads = this->uploads();
    const auto storage = this->storage();
    if (!storage) return Leftover{};
    using Clock = std::chrono::steady_clock;
    const auto left = [&] { return std::max(deadline - Clock::now(), Clock::duration::zero()); };
    const auto refusedBefore = uploads->refused.load();
    const auto answeredEarlyBefore = uploads->answeredEarly.load();
    const auto unansweredBefore = uploads->unanswered.load();
    // The uploads on the wire tell how long a round takes, as the rounds below do: from the first handed over.
    std::optional<Clock::time_point> runningSince;
    uploads->queue->sync([&] {
        uploads->assertOnQueue();
        if (uploads->flushing) runningSince = uploads->roundStarted;
        for (const auto& info : uploads->records) {
            if (!info.handled->load()) runningSince = std::min(runningSince.value_or(info.startedAt), info.startedAt);
        }
    });
    Clock::duration longestRound = Clock::duration::zero();
    bool ranOut = false;
    bool noRoundFits = false;
    int listingError = 0;  // a round's listing failed: the files it could not see stay
    // Counting the files that a listing against the deadline left uncounted (each a look at the disk) runs only while
    // a round's uploads do, and stops when they end: it never holds the first round, or a later one, back.
    const auto roundOver = [&] { return uploads->busy->wait(Clock::duration::zero()); };
    for (;;) {
        storage->countEventFiles(deadline, roundOver);
        // The background flush skips while earlier uploads run, and the flush timer waits in the background:
        // what they left goes now, once those uploads have ended.
        if (!uploads->busy->wait(left())) {
            ranOut = true;
            break;
        }
        if (runningSince) longestRound = std::max(longestRound, Clock::now() - *std::exchange(runningSince, {}));
        // The host may end the process once the bound has passed, and a file whose upload still runs then is
        // sent again by the next start: a round starts only when the time left could wait for the longest yet.
        if (left() <= longestRound) {
            noRoundFits = true;
            break;
        }
        const auto deletedBefore = uploads->deleted.load();
        const auto started = Clock::now();
        // A retired destination's engine is gone: what its storage holds goes out all the same. A round sends no
        // more files than the session sends to one host at once: one that waited for a connection would take
        // twice as long as the rounds it is judged by.
        const auto outcome = runFlush(true, filesPerRound(), deadline, &listingError);
        if (outcome == FlushOutcome::nothing) break;
        if (outcome == FlushOutcome::outOfTime) {
            ranOut = true;
            break;
        }
        if (outcome == FlushOutcome::skipped) continue;  // another flush came first: its uploads are waited for
        storage->countEventFiles(deadline, roundOver);
        if (!uploads->busy->wait(left())) {
            ranOut = true;
            break;
        }
        longestRound = std::max(longestRound, Clock::now() - started);
        // Files the collector did not take stay for the next start: trying them again now would only wait.
        if (outcome == FlushOutcome::everyFile || uploads->deleted.load() == deletedBefore || listingError != 0) break;
    }
    if (const auto atRoundsEnd = currentFaults().atRoundsEnd) atRoundsEnd();
    // The files another process of the key holds for its upload now are its own to send, not left for the next start:
    // each file's lock is looked at while the bound lasts (the rounds' claims saw those they tried), and no later. A
    // look at a lock is quick: it goes before the counting, which may read files.
    storage->learnFilesHeldElsewhere(deadline);
    // What the rounds left uncounted is counted with what the bound has left, and no later.
    storage->countEventFiles(deadline);
    // What still waits for a connection (a round behind another destination's uploads, or behind the kit's other
    // requests to the collector) goes no more.
    HostLine::shared().withdraw(&kWaitingUploads);
    // The host may exit once shutdown returns: an answer that has arrived by now is read first, so that its file is
    // deleted rather than sent again by the next start; the uploads still unanswered are cancelled, whatever the
    // rounds did, so that no answer read later deletes a file counted below. A sync that the kernel held past the
    // bound moves the grace on; the threads' stop keeps the rest of it.
    // Past the bound, the kit's other posts to the collector (bid metrics), waiting in the host line or unanswered, go
    // first: none of them may take a connection that the uploads' end frees.
    if (Clock::now() >= deadline) {
        if (auto metrics = BidMetricSink::shared()) metrics->cancelUnansweredPosts();
    }
    endRunningUploads(*uploads, std::max(deadline, graceFrom) + kAnswersGrace);
    if (const auto atUploadsEnded = currentFaults().atUploadsEnded) atUploadsEnded();
    // What stays, as the storage knows it: kept as files were written, finished, listed and deleted, it needs no
    // listing and no read of a file now, whatever the disk or the CPU does past the bound.
    Leftover leftover;
    leftover.tally = storage->eventTally();
    // Told once: a later shutdown tells only the events lost after this one.
    storage->toldLostEvents(leftover.tally.lost);
    if (leftover.tally.listingError == 0) leftover.tally.listingError = listingError;
    // The file being filled (events tracked meanwhile, counted above) is finished and reaches the disk now.
    storage->finishEventFile(Storage::Constants::events);
    leftover.refused = uploads->refused.load() - refusedBefore;
    leftover.answeredEarly = uploads->answeredEarly.load() - answeredEarlyBefore;
    leftover.unanswered = uploads->unanswered.load() - unansweredBefore;
    const bool stays = leftover.tally.files != 0 || !leftover.tally.filesCounted;
    leftover.boundRanOut = ranOut && stays;
    leftover.noRoundFits = noRoundFits && stays;
    return leftover;
}

std::size_t OrbelanDestination::filesPerRound() {
    const int connections = Session::sharedInstance()->configuration().urlSession.connectionsPerHost();
    return std::clamp<std::size_t>(static_cast<std::size_t>(connections), 1, maxUploadsPerFlush);
}

void OrbelanDestination::endRunningUploads(Uploads& uploads, std::chrono::steady_clock::time_point until) {
    const auto runningTasks = [&] {
        std::vector<std::shared_ptr<platform::URLSessionTask>> running;
        uploads.queue->sync([&] {
            uploads.assertOnQueue();
            for (const auto& info : uploads.records) {
                if (!info.handled->load()) running.push_back(info.task);
            }
        });
        return running;
    };
    // The completions run on the session's delegate queue, and each decides about its file (deleted when its answer
    // arrived, kept when cancelled) before its lines go to the host on a queue of their own: the answers that had
    // arrived are read and the rest cancelled, and the count below holds. That is the kit's own bounded work, waited
    // for whole rather than for a share of time that load takes away. A handler the host holds keeps only the thread
    // telling the lines, which shutdown names. The ceiling is for a thread the kernel holds (a completion's delete or
    // release of its file in a disk call that does not return): shutdown then returns at most that much late.
    const auto ceiling = std::max(until, std::chrono::steady_clock::now() + kHeldByTheKernel);
    const auto leftUntil = [&] {
        return std::max(ceiling - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    };
    auto running = runningTasks();
    if (running.empty()) return;
    const auto ended = platform::DispatchGroup::make();
    for (const auto& task : running) {
        ended->enter();
        task->cancelUnlessArrived([ended] { ended->leave(); });
    }
    (void)ended->wait(leftUntil());
    (void)uploads.busy->wait(leftUntil());
}

OrbelanDestination::Leftover OrbelanDestination::finishEveryDelivery(const std::shared_ptr<OrbelanDestination>& current,
                                                                     std::chrono::steady_clock::time_point deadline) {
    gFlushesHeld.store(true, std::memory_order_relaxed);
    auto& retired = retiredDestinations();
    std::vector<std::shared_ptr<OrbelanDestination>> destinations;
    if (current) destinations.push_back(current);
    {
        platform::MutexLock guard(retired.lock);
        destinations.insert(destinations.end(), retired.destinations.begin(), retired.destinations.end());
    }
    // Every file being filled is finished, and synchronised, before the first round: within the bound, so that no
    // sync waits in the grace, where the count needs the time. What is stored from then on is held back, first of
    // all: the rounds send what was stored before the call, and leave the rest on disk.
    gHoldingBack.store(true, std::memory_order_release);
    {
        auto& holding = holdingBack();
        platform::MutexLock guard(holding.lock);
        holding.destinations.insert(holding.destinations.end(), destinations.begin(), destinations.end());
    }
    for (const auto& destination : destinations) {
        if (const auto storage = destination->storage()) storage->holdBackLaterEvents(Storage::Constants::events);
    }
    if (const auto beforeWithdrawn = currentFaults().beforeWaitingUploadsWithdrawn) beforeWithdrawn();
    // The uploads that wait for a connection are given up: only what is on the wire is under way, and shutdown's
    // rounds decide what goes next.
    HostLine::shared().withdraw(&kWaitingUploads);
    // Each storage knows its files once it has listed its folder whole: listed now, within the bound, unless done
    // already, so that what stays is known without a look at the disk past the bound.
    for (const auto& destination : destinations) {
        if (const auto storage = destination->storage()) storage->learnEventFiles(Storage::Constants::events, deadline);
    }
    const auto finished = std::chrono::steady_clock::now();
    Leftover leftover;
    leftover.endBy = std::max(deadline, finished) + kGrace;
    // Destinations of one storage share its files: the first delivers them, the others are let go.
    std::vector<const Storage*> delivered;
    std::vector<const OrbelanDestination*> done;
    for (const auto& destination : destinations) {
        const auto storage = destination->storage();
        if (std::find(delivered.begin(), delivered.end(), storage.get()) != delivered.end()) {
            done.push_back(destination.get());
            continue;
        }
        delivered.push_back(storage.get());
        const auto left = destination->finishDelivery(deadline, finished);
        if (left.tally.files == 0 && left.tally.filesCounted) done.push_back(destination.get());
        leftover += left;
    }
    // A drain that a starved CPU made late still leaves the threads' stop its share of the grace, as a held sync does:
    // otherwise a network thread that has just handed over its last completion is reported as still running.
    leftover.endBy = std::max(leftover.endBy, std::chrono::steady_clock::now() + (kGrace - kAnswersGrace));
    destinations.clear();  // the let-go ones go below, outside the lock
    {
        platform::MutexLock guard(retired.lock);
        std::erase_if(retired.destinations, [&](auto& destination) {
            const bool isDone = std::find(done.begin(), done.end(), destination.get()) != done.end();
            if (isDone) destinations.push_back(std::move(destination));
            return isDone;
        });
    }
    return leftover;
}

void OrbelanDestination::countWhatStays(Leftover& leftover) {
    std::vector<std::shared_ptr<OrbelanDestination>> destinations;
    {
        auto& holding = holdingBack();
        platform::MutexLock guard(holding.lock);
        destinations = holding.destinations;
    }
    BatchLedger::Tally now;
    std::vector<const Storage*> counted;
    for (const auto& destination : destinations) {
        const auto storage = destination->storage();
        if (!storage || std::find(counted.begin(), counted.end(), storage.get()) != counted.end()) continue;
        counted.push_back(storage.get());
        const auto tally = storage->eventTally();
        // Told once, as the delivery told those lost before.
        storage->toldLostEvents(tally.lost);
        now += tally;
    }
    now.lost += leftover.tally.lost;
    if (now.lostError == 0) now.lostError = leftover.tally.lostError;
    if (now.listingError == 0) now.listingError = leftover.tally.listingError;
    leftover.tally = now;
    const bool stays = now.files != 0 || !now.filesCounted;
    leftover.boundRanOut = leftover.boundRanOut && stays;
    leftover.noRoundFits = leftover.noRoundFits && stays;
}

void OrbelanDestination::endHoldingBack() {
    std::vector<std::shared_ptr<OrbelanDestination>> destinations;
    {
        auto& holding = holdingBack();
        platform::MutexLock guard(holding.lock);
        destinations.swap(holding.destinations);
    }
    for (const auto& destination : destinations) {
        if (const auto storage = destination->storage()) storage->endHoldingBack();
        // The events held back wait for the next flush, which the count starts again towards: a use right after the
        // shutdown (the host's last event as it exits, say) starts no upload of them.
        destination->eventCount_.store(0);
    }
    gHoldingBack.store(false, std::memory_order_release);
}

void OrbelanDestination::retire() {
    if (retired_.exchange(true)) return;
    std::shared_ptr<QueueTimer> timer;  // released outside the lock, which stops it
    {
        platform::MutexLock guard(lock_);
        timer = std::exchange(flushTimer_, nullptr);
    }
    // One that stored nothing may still hold its key's files from an earlier run, which this start did not send.
    const auto storage = this->storage();
    if (!storage) return;
    auto& retired = retiredDestinations();
    platform::MutexLock guard(retired.lock);
    // One destination per storage is enough to send its files.
    const bool known = std::any_of(retired.destinations.begin(), retired.destinations.end(),
                                   [&](const auto& destination) { return destination->storage() == storage; });
    if (!known) retired.destinations.push_back(shared_from_this());
}

namespace {

// The text form of an upload's result. A failure's description is often only "Not yet implemented: ", so the
// error's case and values follow it to say what failed.
std::string uploadResultText(const Result<std::string>& result, const std::optional<std::string>& description) {
    if (result.isSuccess()) return "success(" + result.value() + ")";
    return "failure(" + description.value_or("") + "), cause: " + caseDescription(result.error());
}

// Whether the collector answered a failed upload (an error status, or an answer that did not read), as opposed
// to the upload getting no answer or never going out.
bool collectorAnswered(const OrbelanSDKError& error) {
    const auto* response = error.ifResponseFailed();
    return response != nullptr && response->ifURLSessionError() == nullptr;
}

// Whether the collector answered a failed upload with a success before it took in the whole file: the session failed
// it, keeping that success's status in its error.
bool collectorAnsweredEarly(const OrbelanSDKError& error) {
    const auto* response = error.ifResponseFailed();
    const auto* transport = response ? response->ifURLSessionError() : nullptr;
    const auto* failure = transport ? transport->error.as<platform::URLError>() : nullptr;
    return failure != nullptr && failure->code != platform::URLError::Code::badServerResponse &&
           failure->statusCode != 0;
}

}  // namespace

void OrbelanDestination::uploadCompleted(const std::filesystem::path& file, const Result<std::string>& result,
                                         const std::shared_ptr<Storage>& storage, const std::shared_ptr<Analytics>&,
                                         const std::shared_ptr<std::atomic<bool>>& handled, Uploads& uploads) {
    const auto description = result.isSuccess() ? std::nullopt : result.error().errorDescription();
    const bool remove = result.isSuccess() || (description && description->find(badRequestText()) != std::string::npos);
    // The file is decided on from what the kit read, before anything calls into the host: a handler the host holds
    // then keeps neither the disk nor a shutdown's count of what stays waiting.
    if (remove) {
        storage->remove(file);
        ++uploads.deleted;
    } else {
        storage->release(file);
        const auto& error = result.error();
        ++(collectorAnswered(error)        ? uploads.refused
           : collectorAnsweredEarly(error) ? uploads.answeredEarly
                                           : uploads.unanswered);
    }
    handled->store(true);
    std::size_t cleaned = 0;
    if (remove) {
        uploads.queue->sync([&] {
            uploads.assertOnQueue();
            cleaned = cleanupUploads(uploads);
        });
    }
    uploads.lines->async([self = shared_from_this(),
                          line = "DMP tracking result: " + uploadResultText(result, description),
                          name = file.filename().string(), cleaned, remove] {
        platform::Console::writeLine(line);
        if (remove) self->logCleanedUp(cleaned);
        self->log("Processed: " + name, "flush()", __LINE__);
    });
}

std::size_t OrbelanDestination::cleanupUploads(Uploads& uploads) {
    std::size_t removed = 0;
    std::vector<UploadTaskInfo> kept;
    for (auto& info : uploads.records) {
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
    uploads.records = std::move(kept);
    return removed;
}

void OrbelanDestination::logCleanedUp(std::size_t removed) const {
    log("Cleaned up " + std::to_string(removed) + " non-running uploads.", "cleanupUploads()", __LINE__);
}

std::size_t OrbelanDestination::pendingUploadCount() const {
    const auto uploads = this->uploads();
    std::size_t count = 0;
    uploads->queue->sync([&] {
        uploads->assertOnQueue();
        count = uploads->records.size() + uploads->waiting;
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

std::shared_ptr<OrbelanDestination::Uploads> OrbelanDestination::uploadsOf(const std::filesystem::path& folder) {
    // A storage without a folder has no files to share.
    if (folder.empty()) return std::make_shared<Uploads>();
    static auto* registry = new WeakRegistry<Uploads>();  // never destroyed: destinations may go at exit
    return registry->obtain(folder.string(), [] { return std::make_shared<Uploads>(); });
}

std::shared_ptr<OrbelanDestination::Uploads> OrbelanDestination::uploads() const {
    platform::MutexLock guard(lock_);
    return uploads_;
}

}  // namespace orbelan
