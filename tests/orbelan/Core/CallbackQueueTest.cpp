/*
 * Checks on which thread and at what moment a CallbackQueue runs a callback, and how successes and
 * failures travel through it to a completion handler. The tests run on the main thread and pump
 * its run loop by hand, so work sent to the main queue stays pending until a test lets it run.
 * That lets a test assert "not yet" first and "done" afterwards, with no sleeping. Further tests
 * cover who keeps a queue or a captured object alive, and the refusal of a null queue.
 */
#include "orbelan/Core/CallbackQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/RunLoop.h"

namespace orbelan {
namespace {

using platform::DispatchQueue;
using platform::RunLoop;

// An upper limit, not an expected duration: the waits end as soon as their condition holds, so
// only a failing run spends it.
constexpr auto kBound = std::chrono::seconds(10);

class CallbackQueueTest : public ::testing::Test {
protected:
    // The tests pump the main run loop themselves and compare threads with the main one, so they
    // must start there. Draining the loop first removes tasks left by an earlier test, which would
    // otherwise upset the tests that count single runs.
    void SetUp() override {
        ASSERT_TRUE(platform::isMainThread());
        RunLoop::main().runUntilIdle();
    }
};

TEST_F(CallbackQueueTest, CurrentMainOrAsyncRunsInlineOnTheMainThreadAheadOfQueuedWork) {
    std::vector<std::string> order;
    // Queued first but expected second: nothing pumps the loop before runUntilIdle, so this task
    // is still waiting when the inline callback has already run.
    DispatchQueue::main()->async([&] { order.push_back("queued earlier"); });
    CallbackQueue::currentMainOrAsync().execute([&] { order.push_back("inline"); });
    EXPECT_EQ(order, std::vector<std::string>{"inline"});
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"inline", "queued earlier"}));
}

TEST_F(CallbackQueueTest, CurrentMainOrAsyncFromAWorkerRunsLaterOnTheMainThread) {
    auto worker = DispatchQueue::make("worker");
    std::atomic<bool> ran{false};
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> ranInsideExecute{false};
    auto group = platform::DispatchGroup::make();
    group->enter();
    worker->async([&, group] {
        CallbackQueue::currentMainOrAsync().execute([&] {
            // Stored before ran, because ran is the flag the main thread polls; once that is true,
            // the thread check has been recorded.
            ranOnMain = platform::isMainThread();
            ran = true;
        });
        // The main thread is blocked waiting for this task, so the callback cannot have run yet unless inline.
        ranInsideExecute = ran.load();
        // Leaving comes after the flag is stored, so the main thread reads a settled value once
        // its wait succeeds.
        group->leave();
    });
    ASSERT_TRUE(group->wait(kBound));
    EXPECT_FALSE(ranInsideExecute);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ran.load(); }, kBound));
    EXPECT_TRUE(ranOnMain);
}

TEST_F(CallbackQueueTest, AsyncMainNeverRunsInlineEvenOnTheMainThread) {
    bool ran = false;
    // The callback stores the thread check itself, so ran becomes true only if it runs on the main
    // thread; a run elsewhere would end in a timeout.
    CallbackQueue::asyncMain().execute([&] { ran = platform::isMainThread(); });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ran; }, kBound));
}

TEST_F(CallbackQueueTest, UntouchRunsOnTheCallingThread) {
    bool ranInline = false;
    CallbackQueue::untouch().execute([&] { ranInline = platform::isMainThread(); });
    EXPECT_TRUE(ranInline);

    auto worker = DispatchQueue::make("worker");
    bool sameThread = false;
    // sync returns after the block has finished, so a plain bool can be read afterwards without a
    // race.
    worker->sync([&] {
        const auto caller = std::this_thread::get_id();
        CallbackQueue::untouch().execute([&] { sameThread = std::this_thread::get_id() == caller; });
    });
    EXPECT_TRUE(sameThread);
}

TEST_F(CallbackQueueTest, DispatchAndOperationCasesRunLaterOnTheirQueues) {
    auto queue = DispatchQueue::make("callbacks");
    std::atomic<bool> returned{false};
    std::atomic<bool> laterOnQueue{false};
    // The callback is submitted from a block that already runs on the target queue. Run inline, it
    // would still see returned as false and leave laterOnQueue false; run after the block, it sees
    // true.
    queue->sync([&] {
        CallbackQueue::dispatch(queue).execute([&, queue] { laterOnQueue = queue->isCurrent() && returned; });
        returned = true;
    });
    // This empty task lines up behind the callback, so the callback has run by the time sync
    // returns.
    queue->sync([] {});
    EXPECT_TRUE(laterOnQueue);

    auto operations = platform::OperationQueue::make("callbacks");
    // Starts as true so that a callback that never ran fails the check just as an inline one does.
    std::atomic<bool> ranOnCaller{true};
    const auto caller = std::this_thread::get_id();
    CallbackQueue::operation(operations).execute([&] { ranOnCaller = std::this_thread::get_id() == caller; });
    EXPECT_TRUE(operations->waitUntilAllOperationsAreFinished(kBound));
    EXPECT_FALSE(ranOnCaller);
}

TEST_F(CallbackQueueTest, DispatchCaseKeepsItsQueueAlive) {
    std::weak_ptr<DispatchQueue> weakQueue;
    std::optional<CallbackQueue> copy;
    {
        auto queue = DispatchQueue::make("kept");
        weakQueue = queue;
        auto original = CallbackQueue::dispatch(queue);
        // After this block the local queue and the original are gone, so the copy must hold a
        // share of the queue for weakQueue to stay valid.
        copy = original;
    }
    EXPECT_FALSE(weakQueue.expired());
    auto group = platform::DispatchGroup::make();
    group->enter();
    copy->execute([group] { group->leave(); });
    EXPECT_TRUE(group->wait(kBound));
    copy.reset();
    // The queue's last task may still be releasing it; wait for that with a bound.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return weakQueue.expired(); }, kBound));
}

TEST_F(CallbackQueueTest, FailureReachesTheHandlerAsTheSameKitErrorOrWrapped) {
    std::optional<Result<int>> received;
    CompletionHandler<int> handler = [&](Result<int> result) { received = std::move(result); };

    const auto kitError =
        OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError("No available Ad"));
    // untouch runs the handler within the call, so received can be checked at once, without
    // pumping the loop.
    CallbackQueue::untouch().deliverFailure(kitError, handler);
    ASSERT_TRUE(received && received->isFailure());
    EXPECT_EQ(received->error().description(), "No available Ad");

    auto foreign = std::make_shared<std::runtime_error>("connection reset");
    CallbackQueue::untouch().deliverFailure(foreign, handler);
    ASSERT_TRUE(received && received->isFailure());
    ASSERT_NE(received->error().ifUntypedError(), nullptr);
    // The address is compared, not the text: the wrapped error must carry the very object that was
    // passed in.
    EXPECT_EQ(received->error().ifUntypedError()->object(), foreign.get());
}

TEST_F(CallbackQueueTest, SuccessReachesTheHandlerOnTheMainQueue) {
    std::optional<std::string> received;
    CallbackQueue::asyncMain().deliverSuccess<std::string>("<html/>", [&](Result<std::string> result) {
        if (result.isSuccess()) received = result.value();
    });
    EXPECT_FALSE(received);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return received.has_value(); }, kBound));
    EXPECT_EQ(received, "<html/>");
}

TEST_F(CallbackQueueTest, AbsentHandlerStillSubmitsOneCallbackThatDoesNothing) {
    CallbackQueue::untouch().deliverFailure<int>(std::runtime_error("ignored"), nullptr);
    CallbackQueue::untouch().deliverSuccess<int>(1, nullptr);

    bool laterRan = false;
    CallbackQueue::asyncMain().deliverFailure<int>(std::runtime_error("ignored"), nullptr);
    CallbackQueue::asyncMain().deliverSuccess<int>(1, nullptr);
    DispatchQueue::main()->async([&] { laterRan = true; });
    // Each empty delivery occupies one slot of the main queue ahead of the later task.
    EXPECT_TRUE(RunLoop::main().runOnce());
    EXPECT_TRUE(RunLoop::main().runOnce());
    // Had either empty delivery submitted nothing, the later task would have run by the second
    // runOnce.
    EXPECT_FALSE(laterRan);
    EXPECT_TRUE(RunLoop::main().runOnce());
    EXPECT_TRUE(laterRan);
    EXPECT_FALSE(RunLoop::main().runOnce());
}

TEST_F(CallbackQueueTest, DeliveryOwnsWhatTheHandlerCapturesUntilItHasRun) {
    struct Requester {
        int answer = 42;
    };
    auto requester = std::make_shared<Requester>();
    std::weak_ptr<Requester> weakRequester = requester;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> weakCaptured = captured;
    std::optional<int> received;
    bool requesterGoneAtDelivery = false;
    // The handler holds captured strongly and the requester weakly. Once the test drops its own
    // references below, whatever is still alive is kept by the scheduled delivery alone.
    CallbackQueue::asyncMain().deliverSuccess<int>(requester->answer, [&, weakRequester, captured](Result<int> result) {
        *captured = result.value();
        received = *captured;
        requesterGoneAtDelivery = weakRequester.expired();
    });
    requester.reset();
    captured.reset();
    EXPECT_FALSE(weakCaptured.expired()) << "the scheduled delivery keeps what the handler captured";
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return received.has_value(); }, kBound));
    EXPECT_EQ(received, 42);
    EXPECT_TRUE(requesterGoneAtDelivery) << "the delivery holds no reference to the object that asked";
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(weakCaptured.expired()) << "and releases it once it has run";
}

TEST_F(CallbackQueueTest, RefusesANullQueueWhereItIsGiven) {
    // In this style GoogleTest starts the test program anew for the dying statement instead of
    // only forking, which matters in a process where queues may have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is anchored at both ends, so this message must be all that the dying process
    // writes to stderr.
    EXPECT_DEATH((void)CallbackQueue::dispatch(nullptr),
                 "^\\[OrbelanUniversalSDK\\] CallbackQueue\\.dispatch needs a dispatch queue, not null\\.\n$");
    EXPECT_DEATH((void)CallbackQueue::operation(nullptr),
                 "^\\[OrbelanUniversalSDK\\] CallbackQueue\\.operation needs an operation queue, not null\\.\n$");
}

}  // namespace
}  // namespace orbelan
