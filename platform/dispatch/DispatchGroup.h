#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {

class DispatchQueue;

/// Counts outstanding pieces of work; notifications are submitted once the count falls to zero.
class DispatchGroup {
public:
    /// A group with no outstanding work, held by shared_ptr so that callbacks can keep it.
    static std::shared_ptr<DispatchGroup> make();

    DispatchGroup() = default;
    DispatchGroup(const DispatchGroup&) = delete;
    DispatchGroup& operator=(const DispatchGroup&) = delete;

    /// Marks one more piece of work as outstanding.
    void enter();
    /// Marks one piece of work as done; stops the process when nothing was entered.
    void leave();
    /// Submits fn to queue once no work is outstanding (at once, if none is now).
    void notify(std::shared_ptr<DispatchQueue> queue, std::function<void()> fn);
    /// Blocks until no work is outstanding or bound (real time) has passed; returns whether it finished.
    bool wait(std::chrono::steady_clock::duration bound);

private:
    Mutex mutex_;
    std::condition_variable emptied_;
    long count_ GUARDED_BY(mutex_) = 0;
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, std::function<void()>>> notifications_ GUARDED_BY(mutex_);
};

}  // namespace orbelan::platform
