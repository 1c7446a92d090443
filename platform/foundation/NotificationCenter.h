#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {

/// One posted notification: its name, the object that sent it (may be none) and extra values by key.
struct Notification {
    std::string name;
    /// The sender; observers that named a sender receive only what that very object posts.
    std::shared_ptr<const void> object;
    /// Extra values by key, such as a launch's options; none when the poster gave none.
    std::optional<std::map<std::string, std::any>> userInfo;
};

/// Hands posted notifications to the observers registered for their name, synchronously on the posting
/// thread, in the order the observers registered. Observers are held weakly: one that is gone is skipped
/// and forgotten. Safe to use from any thread; a handler may post or register again.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    /// The process's default centre.
    static NotificationCenter& defaultCenter();

    /// Calls handler for every notification named name that sender posts (any sender when it is null),
    /// while observer is alive.
    void addObserver(std::weak_ptr<const void> observer, std::string name, std::shared_ptr<const void> sender,
                     Handler handler);
    /// Forgets every registration of observer.
    void removeObserver(const void* observer);
    /// Delivers notification to its observers before returning.
    void post(const Notification& notification);
    /// Posts a notification of that name from sender with userInfo.
    void post(std::string name, std::shared_ptr<const void> sender = nullptr,
              std::optional<std::map<std::string, std::any>> userInfo = std::nullopt);

private:
    struct Registration {
        std::weak_ptr<const void> observer;
        const void* observerAddress;
        std::string name;
        const void* sender;  // identity only; null for any sender
        std::shared_ptr<const Handler> handler;
    };

    Mutex lock_;
    std::vector<Registration> registrations_ GUARDED_BY(lock_);
};

}  // namespace orbelan::platform
