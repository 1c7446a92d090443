/*
 * Counts work under one mutex and keeps callbacks until the count falls to zero. Call enter()
 * before handing work off, or the count may reach zero early. Callbacks go to their queues through
 * async() after the mutex is released.
 */
#include "platform/dispatch/DispatchGroup.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/system/Fatal.h"

namespace orbelan::platform {

std::shared_ptr<DispatchGroup> DispatchGroup::make() { return std::make_shared<DispatchGroup>(); }

void DispatchGroup::enter() {
    MutexLock lock(mutex_);
    ++count_;
}

void DispatchGroup::leave() {
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, std::function<void()>>> due;
    {
        MutexLock lock(mutex_);
        if (count_ == 0) fatalError("DispatchGroup: leave() without a matching enter()");
        if (--count_ > 0) return;
        due.swap(notifications_);
        emptied_.notify_all();
    }
    for (auto& [queue, fn] : due) queue->async(std::move(fn));
}

void DispatchGroup::notify(std::shared_ptr<DispatchQueue> queue, std::function<void()> fn) {
    {
        MutexLock lock(mutex_);
        // Checked and appended under one lock, so a leave() cannot reach zero in between and
        // strand the callback.
        if (count_ > 0) {
            notifications_.emplace_back(std::move(queue), std::move(fn));
            return;
        }
    }
    queue->async(std::move(fn));
}

bool DispatchGroup::wait(std::chrono::steady_clock::duration bound) {
    MutexLock lock(mutex_);
    return lock.waitFor(emptied_, bound, [&]() REQUIRES(mutex_) { return count_ == 0; });
}

}  // namespace orbelan::platform
