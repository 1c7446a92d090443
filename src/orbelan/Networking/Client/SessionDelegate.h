#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "orbelan/Networking/Client/HostLine.h"
#include "orbelan/Networking/Client/SessionTask.h"
#include "platform/net/URLSession.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

/// The URL-session delegate of a Session: its table maps platform task identifiers to session tasks,
/// buffers their bodies and runs their result boxes on completion. Its lock guards the table only and is
/// never held while a task is resumed or a result box runs.
class SessionDelegate : public platform::URLSessionDelegate {
public:
    /// Registers task until its platform task completes; owner (the Session) and slot, its place in the host line,
    /// are kept as long.
    void insert(std::shared_ptr<SessionTask> task, std::shared_ptr<const void> owner, HostLine::Slot slot = {});
    /// Keeps slot with the registered task of platformTask until it completes; false when none is registered (it
    /// completed already).
    bool hold(const platform::URLSessionTask& platformTask, HostLine::Slot slot);
    /// The session task of a platform task, if registered.
    std::shared_ptr<SessionTask> task(const platform::URLSessionTask& platformTask) const;
    /// The number of registered tasks.
    std::size_t count() const;

    void didReceiveData(const std::shared_ptr<platform::URLSessionTask>& task,
                        const std::vector<std::uint8_t>& data) override;
    void didCompleteWithError(const std::shared_ptr<platform::URLSessionTask>& task,
                              const std::optional<platform::URLError>& error) override;

private:
    struct Entry {
        std::shared_ptr<SessionTask> task;
        std::shared_ptr<const void> owner;
        HostLine::Slot slot;
    };

    mutable platform::Mutex lock_;
    std::map<std::uint64_t, Entry> tasks_ GUARDED_BY(lock_);
};

}  // namespace orbelan
