/*
 * Keeps the process's single application object and the rules for opening URLs. The URL rules live
 * in one mutex-guarded record outside the object, while the refresh status and the extension flag
 * are atomics. An open first passes the scheme check, then goes to the host's opener or into the
 * record of opened URLs.
 */
#include "platform/ui/Application.h"

#include <atomic>
#include <cctype>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/thread/Mutex.h"
#include "platform/ui/AppExtension.h"

namespace orbelan::platform {
namespace {

std::atomic<bool> gAppExtension{false};

// How URLs are opened; one per process, like the application.
struct URLHandling {
    Mutex mutex;
    std::set<std::string> openableSchemes GUARDED_BY(mutex){"http", "https"};
    Application::URLOpener opener GUARDED_BY(mutex);
    std::vector<URL> opened GUARDED_BY(mutex);
};

URLHandling& urlHandling() {
    // Never destroyed, so calls made during static destruction still find a valid mutex.
    static URLHandling* handling = new URLHandling();
    return *handling;
}

}  // namespace

std::shared_ptr<Application> Application::shared() {
    static const std::shared_ptr<Application> application = [] {
        // The constructor is private, which rules out make_shared; self_ is weak so that the
        // object does not keep itself alive, and post() locks it to name the sender.
        std::shared_ptr<Application> made(new Application());
        made->self_ = made;
        return made;
    }();
    // Checked on each call, after the object exists, so clearing the flag brings the same
    // application back.
    if (gAppExtension) return nullptr;
    return application;
}

void setAppExtension(bool isAppExtension) { gAppExtension = isAppExtension; }

bool Application::isAppExtension() { return gAppExtension; }

BackgroundRefreshStatus Application::backgroundRefreshStatus() const { return status_; }

void Application::setBackgroundRefreshStatus(BackgroundRefreshStatus status) { status_ = status; }

bool Application::canOpenURL(const URL& url) const {
    auto scheme = url.scheme();
    if (!scheme) return false;
    // The set is searched by exact text, so "HTTPS" must become "https" first; the cast matters
    // because tolower is undefined for negative char values.
    for (auto& c : *scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto& handling = urlHandling();
    MutexLock lock(handling.mutex);
    return handling.openableSchemes.count(*scheme) > 0;
}

void Application::setOpenableSchemes(std::set<std::string> schemes) {
    auto& handling = urlHandling();
    MutexLock lock(handling.mutex);
    handling.openableSchemes = std::move(schemes);
}

void Application::open(const URL& url, const std::function<void(bool)>& completion) {
    bool opened = false;
    // canOpenURL takes the same mutex and releases it on return, so it has to run before the lock
    // below.
    if (canOpenURL(url)) {
        URLOpener opener;
        {
            auto& handling = urlHandling();
            MutexLock lock(handling.mutex);
            // The copy keeps the opener alive through the call even if setURLOpener replaces it
            // meanwhile.
            opener = handling.opener;
            if (!opener) handling.opened.push_back(url);
        }
        // The host's opener runs without the lock: it may ask the application again.
        opened = opener ? opener(url) : true;
    }
    // A refused URL reports false here too, so the completion runs once on either path, before
    // open returns.
    if (completion) completion(opened);
}

void Application::setURLOpener(URLOpener opener) {
    auto& handling = urlHandling();
    MutexLock lock(handling.mutex);
    handling.opener = std::move(opener);
}

std::vector<URL> Application::openedURLs() const {
    auto& handling = urlHandling();
    MutexLock lock(handling.mutex);
    return handling.opened;
}

void Application::resetURLHandling() {
    auto& handling = urlHandling();
    MutexLock lock(handling.mutex);
    handling.openableSchemes = {"http", "https"};
    handling.opener = nullptr;
    handling.opened.clear();
}

void Application::post(std::string_view name) {
    NotificationCenter::defaultCenter().post(std::string(name), self_.lock());
}

}  // namespace orbelan::platform
