#pragma once

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Application.h"

namespace orbelan {

/// A launch's options, by launch-options key (platform::LaunchOptionsKey).
using LaunchOptions = std::map<std::string, std::any>;

/// The application's lifecycle as a plugin may follow it: the lifecycle monitor calls these on every plugin
/// that implements this interface, on the thread that posted the notification. Each does nothing unless
/// overridden; the application is none in an app extension.
class iOSLifecycle {
public:
    virtual ~iOSLifecycle() = default;

    virtual void applicationDidEnterBackground(const std::shared_ptr<platform::Application>& application) {}
    virtual void applicationWillEnterForeground(const std::shared_ptr<platform::Application>& application) {}
    virtual void application(const std::shared_ptr<platform::Application>& application,
                             const std::optional<LaunchOptions>& didFinishLaunchingWithOptions) {}
    virtual void applicationDidBecomeActive(const std::shared_ptr<platform::Application>& application) {}
    virtual void applicationWillResignActive(const std::shared_ptr<platform::Application>& application) {}
    virtual void applicationDidReceiveMemoryWarning(const std::shared_ptr<platform::Application>& application) {}
    /// Never called by the kit: the monitor observes termination but hands it to no plugin.
    virtual void applicationWillTerminate(const std::shared_ptr<platform::Application>& application) {}
    virtual void applicationSignificantTimeChange(const std::shared_ptr<platform::Application>& application) {}
    virtual void applicationBackgroundRefreshDidChange(const std::shared_ptr<platform::Application>& application,
                                                       platform::BackgroundRefreshStatus refreshStatus) {}
};

}  // namespace orbelan
