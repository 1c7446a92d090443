/*
 * Keeps a table of running tasks, each paired with a timer for its grant. A timer that fires
 * passes through the main queue to expire(), which runs the handler but leaves the entry for end()
 * to remove. Handlers and clock calls run with lock_ released, so they may call back in here.
 */
#include "platform/system/BackgroundTasks.h"

#include <vector>

#include "platform/dispatch/DispatchQueue.h"

namespace orbelan::platform {

BackgroundTasks& BackgroundTasks::shared() {
    static BackgroundTasks* tasks = new BackgroundTasks();  // outlives every static user
    return *tasks;
}

BackgroundTasks::Identifier BackgroundTasks::begin(std::function<void()> expirationHandler) {
    auto clock = Clock::current();
    Identifier identifier = invalid;
    {
        // The entry goes in before the timer is scheduled, so that even an immediate expiry finds
        // it.
        MutexLock guard(lock_);
        identifier = next_++;
        tasks_[identifier] = Entry{std::move(expirationHandler), 0, clock};
    }
    // The clock's thread only hands the expiry on to the main queue.
    const auto timer = clock->schedule(clock->steadyTime() + grant, [identifier] {
        DispatchQueue::main()->async([identifier] { BackgroundTasks::shared().expire(identifier); });
    });
    // The lock was free during scheduling, so the entry is looked up again; indexing the map would
    // bring back a task already ended.
    MutexLock guard(lock_);
    if (auto found = tasks_.find(identifier); found != tasks_.end()) found->second.timer = timer;
    return identifier;
}

void BackgroundTasks::end(Identifier identifier) {
    Entry entry;
    {
        MutexLock guard(lock_);
        auto found = tasks_.find(identifier);
        if (found == tasks_.end()) return;
        // Moved out so that the handler is destroyed after the lock is released.
        entry = std::move(found->second);
        tasks_.erase(found);
    }
    // The entry's own clock issued this timer, whatever Clock::current() returns by now.
    if (entry.clock && entry.timer != 0) entry.clock->cancel(entry.timer);
}

void BackgroundTasks::expire(Identifier identifier) {
    std::function<void()> handler;
    {
        MutexLock guard(lock_);
        auto found = tasks_.find(identifier);
        if (found == tasks_.end()) return;
        handler = found->second.expirationHandler;
    }
    if (handler) handler();
}

void BackgroundTasks::expireAll() {
    // A snapshot, because handlers may call end() and change the map; expire() skips those already
    // gone.
    std::vector<Identifier> identifiers;
    {
        MutexLock guard(lock_);
        for (const auto& [identifier, entry] : tasks_) identifiers.push_back(identifier);
    }
    for (auto identifier : identifiers) expire(identifier);
}

std::size_t BackgroundTasks::runningCount() const {
    MutexLock guard(lock_);
    return tasks_.size();
}

}  // namespace orbelan::platform
