#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Export.h"
#include "platform/net/URL.h"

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
/// Its completions and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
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

    /// Decides whether a URL can be opened and opens it; returns whether it was opened.
    using URLOpener = std::function<bool(const URL&)>;
    /// Whether some app would open url: its scheme is one of the openable schemes (http and https unless
    /// set). The kit uses this to tell an address from a page.
    bool canOpenURL(const URL& url) const;
    /// Replaces the schemes canOpenURL accepts (lower case).
    void setOpenableSchemes(std::set<std::string> schemes);
    /// Opens url: hands it to the host's opener when one is set, otherwise records it as opened; never
    /// starts a program. A URL canOpenURL refuses is not opened. completion, when given, receives whether
    /// it was opened, on the calling thread.
    void open(const URL& url, const std::function<void(bool)>& completion = {});
    /// Sets the host's opener; an empty function goes back to recording.
    void setURLOpener(URLOpener opener);
    /// The URLs opened while no opener was set, oldest first.
    std::vector<URL> openedURLs() const;
    /// Forgets the opened URLs, the opener and the schemes set (tests).
    void resetURLHandling();

private:
    Application() = default;
    std::atomic<BackgroundRefreshStatus> status_{BackgroundRefreshStatus::available};
    std::weak_ptr<Application> self_;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
