#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "platform/Export.h"

namespace orbelan::platform {

/// Whether the system lets the app refresh in the background, numbered as the original platform does.
enum class BackgroundRefreshStatus : int { restricted = 0, denied = 1, available = 2 };

/// The names of the application's lifecycle notifications. A headless Linux host has no system to post
/// them: the host program posts them itself, with the shared application as sender.
namespace ApplicationNotification {
inline constexpr std::string_view didEnterBackground = "UIApplicationDidEnterBackgroundNotification";
inline constexpr std::string_view willEnterForeground = "UIApplicationWillEnterForegroundNotification";
inline constexpr std::string_view didFinishLaunching = "UIApplicationDidFinishLaunchingNotification";
inline constexpr std::string_view didBecomeActive = "UIApplicationDidBecomeActiveNotification";
inline constexpr std::string_view willResignActive = "UIApplicationWillResignActiveNotification";
inline constexpr std::string_view didReceiveMemoryWarning = "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr std::string_view willTerminate = "UIApplicationWillTerminateNotification";
inline constexpr std::string_view significantTimeChange = "UIApplicationSignificantTimeChangeNotification";
inline constexpr std::string_view backgroundRefreshStatusDidChange =
    "UIApplicationBackgroundRefreshStatusDidChangeNotification";
}  // namespace ApplicationNotification

/// The keys of a launch's options in the did-finish-launching notification's user info.
namespace LaunchOptionsKey {
/// The URL the app was opened with (a platform::URL or its text).
inline constexpr std::string_view url = "UIApplicationLaunchOptionsURLKey";
/// The identifier of the app that opened this one (text).
inline constexpr std::string_view sourceApplication = "UIApplicationLaunchOptionsSourceApplicationKey";
}  // namespace LaunchOptionsKey

/// The running application: one object per process, the sender of the lifecycle notifications. Safe to
/// use from any thread.
class ORBELAN_EXPORT Application {
public:
    /// The shared application, or none when the process is an app extension.
    static std::shared_ptr<Application> shared();
    /// Whether the process is an app extension.
    static bool isAppExtension();

    /// The current background-refresh status; available unless set.
    BackgroundRefreshStatus backgroundRefreshStatus() const;
    /// Sets the status the application reports.
    void setBackgroundRefreshStatus(BackgroundRefreshStatus status);

    /// Posts the named lifecycle notification to the default centre with this application as sender and no
    /// user info (a launch with options posts through the centre itself).
    void post(std::string_view name);

private:
    Application() = default;
    std::atomic<BackgroundRefreshStatus> status_{BackgroundRefreshStatus::available};
    std::weak_ptr<Application> self_;
};

}  // namespace orbelan::platform
