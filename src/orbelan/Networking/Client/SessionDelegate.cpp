#include "orbelan/Networking/Client/SessionDelegate.h"

namespace orbelan {

void SessionDelegate::insert(std::shared_ptr<SessionTask> task, std::shared_ptr<const void> owner,
                             HostLine::Slot slot) {
    const auto identifier = task->task()->taskIdentifier();
    platform::MutexLock guard(lock_);
    tasks_.insert_or_assign(identifier, Entry{std::move(task), std::move(owner), std::move(slot)});
}

bool SessionDelegate::hold(const platform::URLSessionTask& platformTask, HostLine::Slot slot) {
    platform::MutexLock guard(lock_);
    auto it = tasks_.find(platformTask.taskIdentifier());
    if (it == tasks_.end()) return false;
    it->second.slot = std::move(slot);
    return true;
}

std::shared_ptr<SessionTask> SessionDelegate::task(const platform::URLSessionTask& platformTask) const {
    platform::MutexLock guard(lock_);
    auto it = tasks_.find(platformTask.taskIdentifier());
    return it == tasks_.end() ? nullptr : it->second.task;
}

std::size_t SessionDelegate::count() const {
    platform::MutexLock guard(lock_);
    return tasks_.size();
}

void SessionDelegate::didReceiveData(const std::shared_ptr<platform::URLSessionTask>& task,
                                     const std::vector<std::uint8_t>& data) {
    if (auto sessionTask = this->task(*task)) {
        auto& buffer = sessionTask->mutableData();
        buffer.insert(buffer.end(), data.begin(), data.end());
    }
}

void SessionDelegate::didCompleteWithError(const std::shared_ptr<platform::URLSessionTask>& task,
                                           const std::optional<platform::URLError>& error) {
    Entry entry;
    {
        platform::MutexLock guard(lock_);
        auto it = tasks_.find(task->taskIdentifier());
        if (it == tasks_.end()) return;
        entry = std::move(it->second);
        tasks_.erase(it);
    }
    SessionTask::Outcome outcome{std::move(entry.task->mutableData()), task->response(), error};
    entry.task->onResult.call(std::move(outcome));
    // One-shot: let go of what the box captured even if the caller keeps the session task.
    entry.task->onResult.setBlock(nullptr);
    // entry.owner may be the last hold on a replaced Session; it goes here, after its task is delivered, and so
    // does the task's place in the host line, which the next request to the host takes.
}

}  // namespace orbelan
