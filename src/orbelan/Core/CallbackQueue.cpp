/*
 * Turns the chosen case into an actual call. The factories stop on a null queue, so execute can
 * follow the queue pointer of the case it visits without testing it again.
 */
#include "orbelan/Core/CallbackQueue.h"

#include "platform/system/Fatal.h"

namespace orbelan {

CallbackQueue CallbackQueue::dispatch(std::shared_ptr<platform::DispatchQueue> queue) {
    if (!queue) platform::fatalError("[OrbelanUniversalSDK] CallbackQueue.dispatch needs a dispatch queue, not null.");
    return CallbackQueue(Dispatch{std::move(queue)});
}

CallbackQueue CallbackQueue::operation(std::shared_ptr<platform::OperationQueue> queue) {
    if (!queue)
        platform::fatalError("[OrbelanUniversalSDK] CallbackQueue.operation needs an operation queue, not null.");
    return CallbackQueue(Operation{std::move(queue)});
}

void CallbackQueue::execute(std::function<void()> callback) const {
    // Refers to execute's own parameter instead of copying it. One overload runs per visit, so
    // moving the callback on into a queue leaves no later use of it.
    struct Executor {
        std::function<void()>& callback;

        void operator()(const Dispatch& c) const { c.queue->async(std::move(callback)); }
        void operator()(const Operation& c) const { c.queue->addOperation(std::move(callback)); }
        void operator()(const AsyncMain&) const { platform::DispatchQueue::main()->async(std::move(callback)); }
        void operator()(const CurrentMainOrAsync&) const {
            // The thread test alone decides, as the kit promises: no look at which queue is running.
            if (platform::isMainThread()) {
                // Runs before execute returns, so a lock the caller holds here is still held
                // during the handler.
                callback();
            } else {
                platform::DispatchQueue::main()->async(std::move(callback));
            }
        }
        void operator()(const Untouch&) const { callback(); }
    };
    std::visit(Executor{callback}, value_);
}

}  // namespace orbelan
