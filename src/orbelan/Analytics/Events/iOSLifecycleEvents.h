#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "orbelan/Analytics/Events/iOSLifecycle.h"
#include "orbelan/Analytics/Plugins/Plugin.h"

namespace orbelan {

/// Records the application's life as track events: "Application Installed" or "Application Updated" and
/// "Application Opened Not Background" at launch (or at the first activation when the launch came before
/// the kit), "Application Opened Background" on entering the foreground and "Application Backgrounded" on
/// entering the background. The version and build of the last launch are kept in the standard user
/// defaults under "VersionKey" and "BuildKeyV2". Records nothing while the engine's configuration has
/// lifecycle events switched off.
class iOSLifecycleEvents : public PlatformPlugin, public iOSLifecycle {
public:
    PluginType type() const override { return PluginType::before; }

    void application(const std::shared_ptr<platform::Application>& application,
                     const std::optional<LaunchOptions>& didFinishLaunchingWithOptions) override;
    void applicationDidBecomeActive(const std::shared_ptr<platform::Application>& application) override;
    void applicationWillEnterForeground(const std::shared_ptr<platform::Application>& application) override;
    void applicationDidEnterBackground(const std::shared_ptr<platform::Application>& application) override;

private:
    // Whether the engine, when alive, has lifecycle events switched off.
    bool switchedOff() const;
    void handleLaunch(const std::optional<LaunchOptions>& options);

    std::atomic<bool> didFinishLaunching_{false};
};

}  // namespace orbelan
