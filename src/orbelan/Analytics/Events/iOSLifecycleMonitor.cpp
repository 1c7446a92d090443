/*
 * Carries application notifications from the notification centre to the engine's plugins. The
 * monitor registers a separately owned Receiver for every name in its list; on a post, the
 * Receiver picks the matching iOSLifecycle call, takes hold of the engine and has it run that call
 * over its plugins through notify. The engine reference is set by setAnalytics and cleared by
 * stopForwarding, both under the receiver's lock. Until it is set, posts reach no plugin.
 */
#include "orbelan/Analytics/Events/iOSLifecycleMonitor.h"

#include "orbelan/Analytics/Analytics.h"

namespace orbelan {

namespace Names = platform::ApplicationNotification;

struct iOSLifecycleMonitor::Receiver {
    explicit Receiver(std::shared_ptr<platform::Application> app) : application(std::move(app)) {}

    // The lock is held only while the weak reference is turned into a strong one. The walk then
    // runs unlocked, so a plugin may call stopForwarding from its callback without blocking on
    // this lock, and the engine stays alive until the walk ends.
    std::shared_ptr<Analytics> engine() const {
        platform::MutexLock guard(lock);
        return analytics.lock();
    }

    void respond(const platform::Notification& notification) const {
        const std::string_view name = notification.name;
        // Every branch below must set this or return, because calling an empty std::function
        // throws.
        std::function<void(iOSLifecycle&)> call;
        if (name == Names::didEnterBackground) {
            call = [&](iOSLifecycle& p) { p.applicationDidEnterBackground(application); };
        } else if (name == Names::willEnterForeground) {
            call = [&](iOSLifecycle& p) { p.applicationWillEnterForeground(application); };
        } else if (name == Names::didFinishLaunching) {
            const std::optional<LaunchOptions>& options = notification.userInfo;
            call = [&](iOSLifecycle& p) { p.application(application, options); };
        } else if (name == Names::didBecomeActive) {
            call = [&](iOSLifecycle& p) { p.applicationDidBecomeActive(application); };
        } else if (name == Names::willResignActive) {
            call = [&](iOSLifecycle& p) { p.applicationWillResignActive(application); };
        } else if (name == Names::didReceiveMemoryWarning) {
            call = [&](iOSLifecycle& p) { p.applicationDidReceiveMemoryWarning(application); };
        } else if (name == Names::significantTimeChange) {
            call = [&](iOSLifecycle& p) { p.applicationSignificantTimeChange(application); };
        } else if (name == Names::backgroundRefreshStatusDidChange) {
            // Resolved afresh, status read again for every plugin; nothing in an app extension.
            if (platform::Application::isAppExtension()) return;
            auto fresh = platform::Application::shared();
            if (!fresh) return;
            // Captured by value, because fresh goes out of scope with this branch, before the walk
            // uses the call.
            call = [fresh](iOSLifecycle& p) {
                p.applicationBackgroundRefreshDidChange(fresh, fresh->backgroundRefreshStatus());
            };
        } else {
            return;  // will-terminate, or a name that is none of ours
        }
        auto analytics = engine();
        if (!analytics) return;
        analytics->apply([&](const std::shared_ptr<Plugin>& plugin) { notify(plugin, call); });
    }

    const std::shared_ptr<platform::Application> application;
    mutable platform::Mutex lock;
    // Weak, so that the monitor does not keep its engine alive.
    std::weak_ptr<Analytics> analytics GUARDED_BY(lock);
};

iOSLifecycleMonitor::iOSLifecycleMonitor()
    : application_(platform::Application::shared()), receiver_(std::make_shared<Receiver>(application_)) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // The callback holds the receiver weakly, so it does not prolong its life; the strong pointer
    // taken during a post keeps the receiver valid even if the monitor is released meanwhile.
    std::weak_ptr<Receiver> weak = receiver_;
    for (std::string_view name : appNotifications()) {
        center.addObserver(receiver_, std::string(name), application_,
                           [weak](const platform::Notification& notification) {
                               if (auto receiver = weak.lock()) receiver->respond(notification);
                           });
    }
}

iOSLifecycleMonitor::~iOSLifecycleMonitor() {
    // The receiver's address is what identifies the registrations; receiver_ is still alive here,
    // as members are destroyed after this body.
    platform::NotificationCenter::defaultCenter().removeObserver(receiver_.get());
}

// The receiver needs its own reference because it can outlast the monitor during a post. Calling
// this with an engine after stopForwarding starts the forwarding again.
void iOSLifecycleMonitor::setAnalytics(const std::shared_ptr<Analytics>& analytics) {
    PlatformPlugin::setAnalytics(analytics);
    platform::MutexLock guard(receiver_->lock);
    receiver_->analytics = analytics;
}

void iOSLifecycleMonitor::stopForwarding() {
    // Forgetting the engine also ends a post under way, whose walk has not looked for the engine yet.
    platform::MutexLock guard(receiver_->lock);
    receiver_->analytics.reset();
}

const std::array<std::string_view, 9>& iOSLifecycleMonitor::appNotifications() {
    // A name added here also needs a branch in Receiver::respond, or its posts are dropped there.
    static const std::array<std::string_view, 9> names = {
        Names::didEnterBackground, Names::willEnterForeground,   Names::didFinishLaunching,
        Names::didBecomeActive,    Names::willResignActive,      Names::didReceiveMemoryWarning,
        Names::willTerminate,      Names::significantTimeChange, Names::backgroundRefreshStatusDidChange};
    return names;
}

void iOSLifecycleMonitor::notificationResponse(const platform::Notification& notification) {
    receiver_->respond(notification);
}

void iOSLifecycleMonitor::notify(const std::shared_ptr<Plugin>& plugin, const std::function<void(iOSLifecycle&)>& fn) {
    // A cross-cast between unrelated bases, resolved by the plugin's dynamic type; it gives null,
    // and so no call, for a plugin without the interface or an empty pointer.
    if (auto* lifecycle = dynamic_cast<iOSLifecycle*>(plugin.get())) fn(*lifecycle);
}

}  // namespace orbelan
