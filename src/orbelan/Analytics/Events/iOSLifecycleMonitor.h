#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string_view>

#include "orbelan/Analytics/Events/iOSLifecycle.h"
#include "orbelan/Analytics/Plugins/Plugin.h"
#include "platform/foundation/NotificationCenter.h"

namespace orbelan {

/// Hands the application's lifecycle notifications to the engine's plugins: for eight of the nine it calls
/// the matching iOSLifecycle operation on every plugin that implements it, phase by phase in installation
/// order, each destination's own plugins right after the destination; will-terminate reaches no plugin.
/// Observes from its creation; stops when it is released, its engine is gone, or stopForwarding is called.
class iOSLifecycleMonitor : public PlatformPlugin {
public:
    /// Registers for the nine notifications from the shared application (from any sender in an extension).
    iOSLifecycleMonitor();
    ~iOSLifecycleMonitor() override;

    PluginType type() const override { return PluginType::utility; }
    void setAnalytics(const std::shared_ptr<Analytics>& analytics) override;

    /// The shared application when the monitor was made; none in an app extension.
    const std::shared_ptr<platform::Application>& application() const { return application_; }
    /// The observed names, in registration order.
    static const std::array<std::string_view, 9>& appNotifications();
    /// Ends the forwarding, though the monitor and its engine live on: from then on, and for a post under
    /// way that has not reached the monitor yet, no plugin is called.
    void stopForwarding();
    /// The single receiver of the nine notifications.
    void notificationResponse(const platform::Notification& notification);

    /// Calls fn on plugin when it implements iOSLifecycle; the per-plugin step of every walk.
    static void notify(const std::shared_ptr<Plugin>& plugin, const std::function<void(iOSLifecycle&)>& fn);

private:
    // What the notification centre holds (weakly) and calls: the engine reference and the walk.
    struct Receiver;

    const std::shared_ptr<platform::Application> application_;
    std::shared_ptr<Receiver> receiver_;
};

}  // namespace orbelan
