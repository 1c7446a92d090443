#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <any>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/Export.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

/// Marks a type whose values a Store keeps; the store tells states apart by their exact type.
struct State {};

/// An object that subscribes to a Store. Subscriptions hold it weakly and only test that it still exists.
class ORBELAN_EXPORT Subscriber {
public:
    virtual ~Subscriber() = default;
};

/// Turns the current value of its state type into the next one.
template <class S>
class Action {
public:
    using StateType = S;
    virtual ~Action() = default;
    /// The next value of the state.
    virtual S reduce(S state) const = 0;
};

/// Runs an operation with the current value of its state type and, each time the operation completes,
/// turns the value and the operation's optional result into the next one.
template <class S, class R>
class AsyncAction {
public:
    using StateType = S;
    using ResultType = R;
    virtual ~AsyncAction() = default;
    /// Starts the work; completion may be called later, from any thread, and more than once.
    virtual void operation(S state, std::function<void(std::optional<R>)> completion) const = 0;
    /// The next value of the state, given the operation's result.
    virtual S reduce(S state, std::optional<R> operationResult) const = 0;
};

/// A type whose values a Store can keep.
template <class T>
concept StateValue = std::derived_from<T, State> && std::copy_constructible<T>;

/// Keeps at most one value of each state type, changes them only through actions, and tells subscribers
/// about every new value, asynchronously on the queue each one chose. Every operation may be called from
/// any thread, but never from inside a reduce or a read: those run inside the store's update section, a
/// lock taken on the calling thread (reads are frequent and short, so they never wait for another thread
/// to pick them up).
/// Its subscribers' handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work half
/// done on the main thread.
class ORBELAN_EXPORT Store {
public:
    /// An empty store with its subscriber queue "state.sync.orbelan.store".
    Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    /// Registers handler for new values of T on queue, holding subscriber weakly; with initialState, the
    /// current value (if any) is scheduled at once, never run inside this call. Gives an identifier unique
    /// in the process, counting from 1. A null queue stops the process here, not later at a delivery.
    template <StateValue T>
    std::int64_t subscribe(std::weak_ptr<Subscriber> subscriber, bool initialState,
                           std::shared_ptr<platform::DispatchQueue> queue, std::function<void(T)> handler);
    /// Removes the subscription; deliveries already scheduled still run.
    void unsubscribe(std::int64_t identifier);
    /// Adds the first value of T and tells its subscribers; does nothing when T is already present.
    template <StateValue T>
    void provide(T state);
    /// Reduces the current value of the action's state type and tells the subscribers; does nothing when
    /// that state was never provided.
    template <StateValue S>
    void dispatch(const Action<S>& action);
    /// Runs the action's operation with the current value (on the calling thread, outside every section);
    /// each completion reduces the snapshot taken now (then the previous outcome), stores and tells.
    template <class A>
    requires std::derived_from<A, AsyncAction<typename A::StateType, typename A::ResultType>>
    void dispatch(A action);
    /// A copy of the current value of T, or nothing when T was never provided.
    template <StateValue T>
    std::optional<T> currentState() const;
    /// Calls fn with the current value of T (nullptr when T was never provided) inside the update section,
    /// without copying it, and returns what fn returns; fn must not call the store.
    template <StateValue T, class Fn>
    auto read(Fn&& fn) const -> std::invoke_result_t<Fn, const T*>;

private:
    // One provided state, type-erased; the container stays in the store for its whole life.
    struct ContainerStore {
        std::any state;
    };
    struct Subscription {
        std::weak_ptr<Subscriber> owner;
        std::shared_ptr<platform::DispatchQueue> queue;
        std::shared_ptr<const void> handler;  // a std::function<void(T)>, T being stateType
        std::type_index stateType;
        std::int64_t subscriptionID;
    };
    // What outlives the Store object while asynchronous completions still hold it.
    struct Shared {
        platform::Mutex updateLock;                          // guards states and every container's value
        std::shared_ptr<platform::DispatchQueue> syncQueue;  // guards subscribers
        std::vector<std::shared_ptr<ContainerStore>> states GUARDED_BY(updateLock);
        std::vector<Subscription> subscribers;
    };

    static std::int64_t takeSubscriptionID();
    static void requireQueue(const std::shared_ptr<platform::DispatchQueue>& queue);
    static void append(Shared& shared, Subscription subscription);
    static std::vector<Subscription> subscriptions(Shared& shared, std::type_index type);
    static void removeDeadSubscriptions(Shared& shared);
    // Finds the container of T; call only while holding updateLock.
    template <class T>
    static std::shared_ptr<ContainerStore> container(const Shared& shared) REQUIRES(shared.updateLock);
    template <class T>
    static void notify(Shared& shared, const std::vector<Subscription>& targets, const T& value);

    std::shared_ptr<Shared> shared_;
};

template <class T>
std::shared_ptr<Store::ContainerStore> Store::container(const Shared& shared) REQUIRES(shared.updateLock) {
    for (const auto& held : shared.states) {
        if (held->state.type() == typeid(T)) return held;
    }
    return nullptr;
}

template <class T>
void Store::notify(Shared& shared, const std::vector<Subscription>& targets, const T& value) {
    for (const Subscription& subscription : targets) {
        if (subscription.stateType != std::type_index(typeid(T))) continue;
        if (subscription.owner.expired()) continue;
        auto handler = std::static_pointer_cast<const std::function<void(T)>>(subscription.handler);
        // The scheduled call holds its own copy of the value and the handler, not the store or subscriber.
        subscription.queue->async([handler = std::move(handler), value] { (*handler)(value); });
    }
    removeDeadSubscriptions(shared);
}

template <StateValue T>
std::int64_t Store::subscribe(std::weak_ptr<Subscriber> subscriber, bool initialState,
                              std::shared_ptr<platform::DispatchQueue> queue, std::function<void(T)> handler) {
    requireQueue(queue);
    const std::int64_t identifier = takeSubscriptionID();
    Subscription subscription{std::move(subscriber), std::move(queue),
                              std::make_shared<const std::function<void(T)>>(std::move(handler)),
                              std::type_index(typeid(T)), identifier};
    append(*shared_, subscription);
    if (initialState) {
        if (auto current = currentState<T>()) notify(*shared_, {subscription}, *current);
    }
    return identifier;
}

template <StateValue T>
void Store::provide(T state) {
    {
        platform::MutexLock section(shared_->updateLock);
        if (container<T>(*shared_)) return;
        shared_->states.push_back(std::make_shared<ContainerStore>(ContainerStore{state}));
    }
    notify(*shared_, subscriptions(*shared_, typeid(T)), state);
}

template <StateValue S>
void Store::dispatch(const Action<S>& action) {
    std::optional<S> result;
    {
        platform::MutexLock section(shared_->updateLock);
        auto held = container<S>(*shared_);
        if (!held) return;
        result = action.reduce(std::any_cast<const S&>(held->state));
        held->state = *result;
    }
    notify(*shared_, subscriptions(*shared_, typeid(S)), *result);
}

template <class A>
requires std::derived_from<A, AsyncAction<typename A::StateType, typename A::ResultType>>
void Store::dispatch(A action) {
    using S = typename A::StateType;
    using R = typename A::ResultType;
    std::shared_ptr<ContainerStore> held;
    std::optional<S> initial;
    {
        platform::MutexLock section(shared_->updateLock);
        held = container<S>(*shared_);
        if (held) initial = std::any_cast<const S&>(held->state);
    }
    if (!held) return;

    auto operation = std::make_shared<const A>(std::move(action));
    auto snapshot = std::make_shared<S>(*initial);  // changed only while holding updateLock
    std::function<void(std::optional<R>)> completion = [shared = shared_, operation, held,
                                                        snapshot](std::optional<R> result) {
        std::optional<S> outcome;
        {
            platform::MutexLock section(shared->updateLock);
            *snapshot = operation->reduce(*snapshot, std::move(result));
            held->state = *snapshot;
            outcome = *snapshot;
        }
        notify(*shared, subscriptions(*shared, typeid(S)), *outcome);
    };
    operation->operation(std::move(*initial), std::move(completion));
}

template <StateValue T>
std::optional<T> Store::currentState() const {
    return read<T>([](const T* value) { return value ? std::optional<T>(*value) : std::nullopt; });
}

template <StateValue T, class Fn>
auto Store::read(Fn&& fn) const -> std::invoke_result_t<Fn, const T*> {
    platform::MutexLock section(shared_->updateLock);
    const T* value = nullptr;
    for (const auto& held : shared_->states) {
        if ((value = std::any_cast<T>(&held->state))) break;
    }
    return std::forward<Fn>(fn)(value);
}

}  // namespace orbelan

#endif  // ORBELAN_CPP20
