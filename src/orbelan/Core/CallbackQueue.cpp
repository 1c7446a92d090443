#include "orbelan/Core/CallbackQueue.h"

namespace orbelan {

void CallbackQueue::execute(std::function<void()> callback) const {
    struct Executor {
        std::function<void()>& callback;

        void operator()(const Dispatch& c) const { c.queue->async(std::move(callback)); }
        void operator()(const Operation& c) const { c.queue->addOperation(std::move(callback)); }
        void operator()(const AsyncMain&) const { platform::DispatchQueue::main()->async(std::move(callback)); }
        void operator()(const CurrentMainOrAsync&) const {
            // The thread test alone decides, as the kit promises: no look at which queue is running.
            if (platform::isMainThread()) {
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
