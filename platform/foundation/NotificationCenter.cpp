/*
 * Keeps registrations in one list under a mutex and delivers a notification by calling the
 * handlers that match it. Posting has two phases: matching observers and handlers are gathered
 * under the lock, then called after it is released, so a handler can use the centre again without
 * deadlock. A registration removed between the phases still receives that one notification.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace orbelan::platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();  // never destroyed: posts may come at exit
    return *center;
}

void NotificationCenter::addObserver(std::weak_ptr<const void> observer, std::string name,
                                     std::shared_ptr<const void> sender, Handler handler) {
    const void* address = observer.lock().get();
    MutexLock guard(lock_);
    // The sender is kept as a bare address, which does not keep it alive. The handler is shared,
    // so a delivery in progress can go on using it after its entry is erased.
    registrations_.push_back(Registration{std::move(observer), address, std::move(name), sender.get(),
                                          std::make_shared<const Handler>(std::move(handler))});
}

void NotificationCenter::removeObserver(const void* observer) {
    MutexLock guard(lock_);
    std::erase_if(registrations_, [&](const Registration& entry) { return entry.observerAddress == observer; });
}

void NotificationCenter::post(const Notification& notification) {
    // The observers are kept alive while their handlers run, outside the lock.
    std::vector<std::pair<std::shared_ptr<const void>, std::shared_ptr<const Handler>>> due;
    {
        MutexLock guard(lock_);
        std::erase_if(registrations_, [](const Registration& entry) { return entry.observer.expired(); });
        for (const auto& entry : registrations_) {
            if (entry.name != notification.name) continue;
            if (entry.sender != nullptr && entry.sender != notification.object.get()) continue;
            // The observer may have died on another thread since the sweep above, so lock() can
            // still give null.
            if (auto observer = entry.observer.lock()) due.emplace_back(std::move(observer), entry.handler);
        }
    }
    for (const auto& [observer, handler] : due) (*handler)(notification);
}

void NotificationCenter::post(std::string name, std::shared_ptr<const void> sender,
                              std::optional<std::map<std::string, std::any>> userInfo) {
    post(Notification{std::move(name), std::move(sender), std::move(userInfo)});
}

}  // namespace orbelan::platform
