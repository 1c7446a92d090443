#include "platform/dispatch/DispatchGroup.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/system/Fatal.h"

namespace orbelan::platform {

std::shared_ptr<DispatchGroup> DispatchGroup::make() { return std::make_shared<DispatchGroup>(); }

void DispatchGroup::enter() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void DispatchGroup::leave() {
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, std::function<void()>>> due;
    {
        std::lock_guard lock(mutex_);
        if (count_ == 0) fatalError("DispatchGroup: leave() without a matching enter()");
        if (--count_ > 0) return;
        due.swap(notifications_);
        emptied_.notify_all();
    }
    for (auto& [queue, fn] : due) queue->async(std::move(fn));
}

void DispatchGroup::notify(std::shared_ptr<DispatchQueue> queue, std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (count_ > 0) {
            notifications_.emplace_back(std::move(queue), std::move(fn));
            return;
        }
    }
    queue->async(std::move(fn));
}

bool DispatchGroup::wait(std::chrono::steady_clock::duration bound) {
    std::unique_lock lock(mutex_);
    return emptied_.wait_for(lock, bound, [&] { return count_ == 0; });
}

}  // namespace orbelan::platform
