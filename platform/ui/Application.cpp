#include "platform/ui/Application.h"

#include <atomic>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AppExtension.h"

namespace orbelan::platform {
namespace {

std::atomic<bool> gAppExtension{false};

}  // namespace

std::shared_ptr<Application> Application::shared() {
    static const std::shared_ptr<Application> application = [] {
        std::shared_ptr<Application> made(new Application());
        made->self_ = made;
        return made;
    }();
    if (gAppExtension) return nullptr;
    return application;
}

void setAppExtension(bool isAppExtension) { gAppExtension = isAppExtension; }

bool Application::isAppExtension() { return gAppExtension; }

BackgroundRefreshStatus Application::backgroundRefreshStatus() const { return status_; }

void Application::setBackgroundRefreshStatus(BackgroundRefreshStatus status) { status_ = status; }

void Application::post(std::string_view name) {
    NotificationCenter::defaultCenter().post(std::string(name), self_.lock());
}

}  // namespace orbelan::platform
