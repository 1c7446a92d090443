/*
 * Checks a store that holds one value per state type and tells subscribers of changes on a queue
 * they choose. provide sets a type's first value, dispatch runs an action's reduce on the current
 * one, and the outcome is scheduled on the queues of the subscriptions to that type. Deliveries
 * are asynchronous, so tests wait on a Recorder, drain the serial queue or turn the main run loop
 * before they look at results. With an async action, operation receives a snapshot and each call
 * of its completion triggers a reduce.
 */
#include "orbelan/Core/Store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dispatch/RunLoop.h"

namespace orbelan {
namespace {

using platform::DispatchQueue;
using namespace std::chrono_literals;

// Upper limit for a wait, not a delay: waits end as soon as their condition holds, so only a
// failing test spends this long.
constexpr auto kStoreBound = 10s;

struct Counter : State {
    int value = 0;
    explicit Counter(int v = 0) : value(v) {}
};

struct Name : State {
    std::string text;
    explicit Name(std::string t = "") : text(std::move(t)) {}
};

// Adds a fixed amount. If given a list, it also records the value that reduce was handed, which
// tells a test whether reduce ran and on what. The list is shared because reduce is const and the
// test reads it afterwards.
class Add : public Action<Counter> {
public:
    explicit Add(int amount, std::shared_ptr<std::vector<int>> seen = nullptr)
        : amount_(amount), seen_(std::move(seen)) {}
    Counter reduce(Counter state) const override {
        if (seen_) seen_->push_back(state.value);
        return Counter(state.value + amount_);
    }

private:
    int amount_;
    std::shared_ptr<std::vector<int>> seen_;
};

// Returns the state untouched, to show that subscribers are told even when the value stays the
// same.
class SameValue : public Action<Counter> {
public:
    Counter reduce(Counter state) const override { return state; }
};

// Hands its completion to the test, which calls it when and as often as it likes.
class Deferred : public AsyncAction<Counter, int> {
public:
    using Completion = std::function<void(std::optional<int>)>;
    explicit Deferred(std::shared_ptr<std::vector<Completion>> completions, std::shared_ptr<int> operandSeen)
        : completions_(std::move(completions)), operandSeen_(std::move(operandSeen)) {}
    // Notes the snapshot and keeps the completion without calling it, so the state stays as it is
    // until the test decides otherwise.
    void operation(Counter state, Completion completion) const override {
        *operandSeen_ = state.value;
        completions_->push_back(std::move(completion));
    }
    // A missing result adds 1000, which makes a completion called with nothing easy to see in the
    // sums.
    Counter reduce(Counter state, std::optional<int> result) const override {
        return Counter(state.value + result.value_or(1000));
    }

private:
    std::shared_ptr<std::vector<Completion>> completions_;
    std::shared_ptr<int> operandSeen_;
};

// Carries no data: only its lifetime matters, because a subscription ends with its subscriber.
struct Watcher : Subscriber {};

// Collects delivered values from any thread and waits, with a bound, for a number of them.
template <class T>
class Recorder {
public:
    // The handler holds a plain pointer to this recorder, so the recorder has to outlive the
    // deliveries made through it.
    std::function<void(T)> handler() {
        return [this](T value) {
            std::lock_guard guard(lock_);
            values_.push_back(std::move(value));
            changed_.notify_all();
        };
    }
    // Returns true at once if enough values are already there, and false when time runs out. More
    // values than asked for also satisfy it, so tests that need an exact number compare the list
    // as well.
    bool waitFor(std::size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, kStoreBound, [&] { return values_.size() >= count; });
    }
    // Hands out a copy made under the lock, so the caller can go through it while deliveries
    // continue.
    std::vector<T> values() {
        std::lock_guard guard(lock_);
        return values_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

std::vector<int> numbers(const std::vector<Counter>& values) {
    std::vector<int> out;
    for (const auto& value : values) out.push_back(value.value);
    return out;
}

class StoreTest : public ::testing::Test {
protected:
    // Every task scheduled on queue before this call has run when it returns.
    void drain() {
        // The queue runs its tasks in order, so an empty synchronous task returns only after those
        // ahead of it.
        queue->sync([] {});
    }

    Store store;
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::make("store.test.subscriber");
    // Held by the fixture so that subscriptions made with it stay active for the whole test.
    std::shared_ptr<Watcher> watcher = std::make_shared<Watcher>();
};

TEST(StoreIdentifiers, TheFirstSubscriptionInAProcessIsOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whatever ran before in this one
    // Identifiers count up across the whole process, so their start shows only in a new one. The
    // child reports through its exit code: 0 if the two stores handed out 1 and then 2.
    EXPECT_EXIT(
        {
            Store first;
            Store second;
            auto watcher = std::make_shared<Watcher>();
            auto queue = DispatchQueue::make("ids");
            const auto a = first.subscribe<Counter>(watcher, false, queue, [](Counter) {});
            const auto b = second.subscribe<Name>(watcher, false, queue, [](Name) {});
            std::exit(a == 1 && b == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A null queue must stop the process inside subscribe, where the caller is visible, and not later
// when a delivery is due.
TEST_F(StoreTest, SubscribeRefusesANullQueueWhereItIsGiven) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)store.subscribe<Counter>(watcher, false, nullptr, [](Counter) {}),
                 "^\\[OrbelanUniversalSDK\\] Store\\.subscribe needs a queue to run its handler on, not null\\.\n$");
}

// Two stores draw from one sequence of identifiers. The same watcher may subscribe repeatedly to
// one type; both handlers are told.
TEST_F(StoreTest, IdentifiersAreUniqueAcrossStoresAndRepeatedSubscriptions) {
    Store other;
    Recorder<Counter> first;
    Recorder<Counter> second;
    const auto a = store.subscribe<Counter>(watcher, false, queue, first.handler());
    const auto b = store.subscribe<Counter>(watcher, false, queue, second.handler());
    const auto c = other.subscribe<Counter>(watcher, false, queue, [](Counter) {});
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);
    store.provide(Counter(7));
    ASSERT_TRUE(first.waitFor(1));
    ASSERT_TRUE(second.waitFor(1));
    EXPECT_EQ(numbers(first.values()), std::vector<int>{7});
    EXPECT_EQ(numbers(second.values()), std::vector<int>{7});
}

TEST_F(StoreTest, SubscriptionsReceiveOnlyTheirOwnStateType) {
    Recorder<Counter> counters;
    Recorder<Name> names;
    store.subscribe<Counter>(watcher, false, queue, counters.handler());
    store.subscribe<Name>(watcher, false, queue, names.handler());
    store.provide(Name("n"));
    // provide notifies just as dispatch does, so the counters receive 1 here and 3 after the
    // action adds 2.
    store.provide(Counter(1));
    store.dispatch(Add(2));
    ASSERT_TRUE(counters.waitFor(2));
    // waitFor is content with two values, so the queue is drained to let a surplus delivery show
    // up before the lists are compared.
    drain();
    EXPECT_EQ(numbers(counters.values()), (std::vector<int>{1, 3}));
    ASSERT_EQ(names.values().size(), 1u);
    EXPECT_EQ(names.values()[0].text, "n");
}

TEST_F(StoreTest, InitialStateArrivesAsynchronouslyOnTheChosenQueue) {
    store.provide(Counter(5));
    auto main = DispatchQueue::main();
    std::vector<int> delivered;
    // The handler runs on the main queue, which this test turns itself, so the plain vector needs
    // no lock.
    store.subscribe<Counter>(watcher, true, main, [&](Counter c) { delivered.push_back(c.value); });
    EXPECT_TRUE(delivered.empty());  // never inside subscribe
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !delivered.empty(); }, kStoreBound));
    // Running on until idle would bring out a second delivery of the initial state.
    EXPECT_TRUE(platform::RunLoop::main().runUntilIdle(kStoreBound));
    EXPECT_EQ(delivered, std::vector<int>{5});

    Recorder<Counter> later;
    store.subscribe<Counter>(watcher, false, queue, later.handler());
    drain();
    EXPECT_TRUE(later.values().empty());  // without initialState: nothing until the next change
    store.dispatch(Add(1));
    ASSERT_TRUE(later.waitFor(1));
    EXPECT_EQ(numbers(later.values()), std::vector<int>{6});
    // The main-queue subscription is told too; drain it before delivered goes out of scope.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return delivered.size() == 2; }, kStoreBound));
    EXPECT_EQ(delivered, (std::vector<int>{5, 6}));
}

// Asking for the initial state when there is none is no error: the subscription stays and gets its
// first value from provide.
TEST_F(StoreTest, InitialStateBeforeProvideWaitsForTheFirstProvide) {
    Recorder<Counter> recorder;
    store.subscribe<Counter>(watcher, true, queue, recorder.handler());
    drain();
    EXPECT_TRUE(recorder.values().empty());
    store.provide(Counter(3));
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(numbers(recorder.values()), std::vector<int>{3});
}

// An action for a state that was not provided is dropped, not kept for later. A second provide for
// the same type is ignored: 99 neither replaces 10 nor reaches the subscriber.
TEST_F(StoreTest, ProvideOnlyOncePerTypeAndDispatchNeedsAProvidedState) {
    auto seen = std::make_shared<std::vector<int>>();
    store.dispatch(Add(1, seen));
    EXPECT_TRUE(seen->empty());  // the reduce never ran
    EXPECT_EQ(store.currentState<Counter>(), std::nullopt);

    Recorder<Counter> recorder;
    store.subscribe<Counter>(watcher, false, queue, recorder.handler());
    store.provide(Counter(10));
    store.provide(Counter(99));
    EXPECT_EQ(store.currentState<Counter>()->value, 10);
    store.dispatch(Add(1, seen));
    // The single entry is from the second dispatch; the first one, before provide, left nothing
    // here.
    EXPECT_EQ(*seen, std::vector<int>{10});
    store.dispatch(SameValue());  // an unchanged value is told again
    ASSERT_TRUE(recorder.waitFor(3));
    drain();
    EXPECT_EQ(numbers(recorder.values()), (std::vector<int>{10, 11, 11}));
}

TEST_F(StoreTest, CurrentStateIsACopy) {
    store.provide(Counter(1));
    auto copy = store.currentState<Counter>();
    store.dispatch(Add(1));
    EXPECT_EQ(copy->value, 1);
    EXPECT_EQ(store.currentState<Counter>()->value, 2);
    EXPECT_EQ(store.currentState<Name>(), std::nullopt);
}

// A released subscriber's handler lingers until some notification removes it, and that may be one
// for another state type, here Name. The weak pointer to the captured value shows when the handler
// is destroyed.
TEST_F(StoreTest, AReleasedSubscriberIsNotToldAndIsPrunedAtTheNextNotification) {
    auto released = std::make_shared<Watcher>();
    auto capture = std::make_shared<int>(0);  // lives as long as the subscription's handler
    std::weak_ptr<int> handlerAlive = capture;
    bool called = false;
    store.subscribe<Counter>(released, false, queue, [capture, &called](Counter) { called = true; });
    // The test gives up its own share, which leaves the handler's copy as the only thing keeping
    // the value alive.
    capture.reset();
    released.reset();
    EXPECT_FALSE(handlerAlive.expired());  // still in the store until a notification prunes it

    store.provide(Name("any state type prunes"));
    drain();
    EXPECT_TRUE(handlerAlive.expired());
    store.provide(Counter(1));
    drain();
    EXPECT_FALSE(called);
}

TEST_F(StoreTest, InitialStateForAReleasedSubscriberDeliversNothingAndPrunesAtOnce) {
    store.provide(Counter(1));
    // The temporary shared pointer dies at the end of this statement, so the subscriber is already
    // gone when subscribe is called.
    std::weak_ptr<Watcher> gone = std::make_shared<Watcher>();
    auto capture = std::make_shared<int>(0);
    std::weak_ptr<int> handlerAlive = capture;
    bool called = false;
    // The capture is moved in, so the value expires exactly when the handler goes. An identifier
    // is returned all the same.
    const auto identifier = store.subscribe<Counter>(
        gone, true, queue, [capture = std::move(capture), &called](Counter) { called = true; });
    EXPECT_GT(identifier, 0);
    drain();
    EXPECT_FALSE(called);
    EXPECT_TRUE(handlerAlive.expired());
}

TEST_F(StoreTest, UnsubscribeStopsFurtherDeliveriesButNotScheduledOnes) {
    store.provide(Counter(0));
    Recorder<Counter> recorder;
    const auto identifier = store.subscribe<Counter>(watcher, false, queue, recorder.handler());
    // Hold the queue so the first delivery is scheduled but has not run when unsubscribing.
    std::mutex gate;
    // The test holds the gate, so the queue's first task blocks and the delivery of the first
    // dispatch waits behind it.
    gate.lock();
    queue->async([&] { std::lock_guard wait(gate); });
    store.dispatch(Add(1));
    store.unsubscribe(identifier);
    store.unsubscribe(identifier + 1000);  // belongs to nobody
    // Raises the state to 2 with the subscription gone, so only the 1 scheduled earlier arrives.
    store.dispatch(Add(1));
    gate.unlock();
    drain();
    EXPECT_EQ(numbers(recorder.values()), std::vector<int>{1});
}

// An async action reduces the state it was given at dispatch, not the state at completion. The
// snapshot is 1, so a result of 5 gives 6 and overwrites the 101 reached in between. Calling the
// same completion again with nothing goes on from 6 to 1006.
TEST_F(StoreTest, AsyncActionsReduceTheirSnapshotOncePerCompletion) {
    store.provide(Counter(1));
    Recorder<Counter> recorder;
    store.subscribe<Counter>(watcher, false, queue, recorder.handler());
    auto completions = std::make_shared<std::vector<Deferred::Completion>>();
    // Starts at a value the counter does not take, so reading 1 proves that the operation ran.
    auto operand = std::make_shared<int>(-1);

    store.dispatch(Deferred(completions, operand));
    EXPECT_EQ(*operand, 1);
    ASSERT_EQ(completions->size(), 1u);
    drain();
    EXPECT_TRUE(recorder.values().empty());  // no completion yet: unchanged, nobody told
    EXPECT_EQ(store.currentState<Counter>()->value, 1);

    store.dispatch(Add(100));                          // changed in between: the snapshot's outcome replaces this
    std::thread other([&] { (*completions)[0](5); });  // completions may come from any thread
    other.join();
    EXPECT_EQ(store.currentState<Counter>()->value, 6);
    (*completions)[0](std::nullopt);  // a second completion starts from the first outcome
    EXPECT_EQ(store.currentState<Counter>()->value, 1006);

    ASSERT_TRUE(recorder.waitFor(3));
    EXPECT_EQ(numbers(recorder.values()), (std::vector<int>{101, 6, 1006}));

    store.dispatch(Deferred(completions, operand));  // for a state never provided: the operation never runs
    Store empty;
    empty.dispatch(Deferred(completions, operand));
    // One completion is from the first dispatch and one from the later dispatch on store; the
    // empty store added none.
    EXPECT_EQ(completions->size(), 2u);
    completions->clear();  // each completion holds its action, which holds this list
}

// The completion runs before operation returns, so the store must not hold a lock there that the
// completion needs as well. The operation passes 21 * 2 and reduce takes that as the new state.
TEST_F(StoreTest, AsyncCompletionCalledInsideTheOperationIsFine) {
    class Immediate : public AsyncAction<Counter, int> {
    public:
        void operation(Counter state, std::function<void(std::optional<int>)> completion) const override {
            completion(state.value * 2);
        }
        // Following the result without a check is sound here because the operation above passes a
        // number.
        Counter reduce(Counter state, std::optional<int> result) const override { return Counter(*result); }
    };
    store.provide(Counter(21));
    store.dispatch(Immediate());
    EXPECT_EQ(store.currentState<Counter>()->value, 42);
}

// Each dispatch gives a different value, 1 to 50, so a lost, repeated or swapped delivery changes
// the list.
TEST_F(StoreTest, DeliveriesKeepDispatchOrderOnASerialQueue) {
    store.provide(Counter(0));
    Recorder<Counter> recorder;
    store.subscribe<Counter>(watcher, false, queue, recorder.handler());
    for (int i = 0; i < 50; ++i) store.dispatch(Add(1));
    ASSERT_TRUE(recorder.waitFor(50));
    std::vector<int> expected;
    for (int i = 1; i <= 50; ++i) expected.push_back(i);
    EXPECT_EQ(numbers(recorder.values()), expected);
}

// Four threads dispatch 50 additions each, so the final 200 shows that no reduce overwrote
// another's outcome. Subscribing, unsubscribing and reading run in between to make those
// operations overlap.
TEST_F(StoreTest, ConcurrentUseFromManyThreads) {
    store.provide(Counter(0));
    std::vector<std::thread> threads;
    // A thread's subscriptions that stay are still told of other threads' dispatches after it ends, and may be told
    // after the test has: the count they add to outlives the test.
    const auto delivered = std::make_shared<std::atomic<int>>(0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            auto mine = std::make_shared<Watcher>();
            auto own = DispatchQueue::make("store.test." + std::to_string(t));
            for (int i = 0; i < 50; ++i) {
                // Every second subscription asks for the initial state, so both ways of
                // subscribing meet the dispatches of other threads.
                const auto id = store.subscribe<Counter>(mine, i % 2 == 0, own, [delivered](Counter) { ++*delivered; });
                store.dispatch(Add(1));
                if (i % 3 == 0) store.unsubscribe(id);
                (void)store.currentState<Counter>();
                // Replacing the watcher releases the old one, so its remaining subscriptions have
                // to be pruned while other threads are notifying.
                if (i % 10 == 0) mine = std::make_shared<Watcher>();
            }
            own->sync([] {});
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(store.currentState<Counter>()->value, 200);
    // How many deliveries have run by now depends on timing, so only their presence is checked.
    EXPECT_GT(delivered->load(), 0);
}

}  // namespace
}  // namespace orbelan
