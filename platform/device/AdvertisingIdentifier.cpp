#include "platform/device/AdvertisingIdentifier.h"

#include <utility>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

Mutex gMutex;
bool gAuthorized GUARDED_BY(gMutex) = false;
std::optional<std::string> gIdentifier GUARDED_BY(gMutex);

}  // namespace

bool AdvertisingIdentifier::trackingAuthorized() {
    MutexLock lock(gMutex);
    return gAuthorized;
}

void AdvertisingIdentifier::setTrackingAuthorized(bool authorized) {
    MutexLock lock(gMutex);
    gAuthorized = authorized;
}

std::string AdvertisingIdentifier::text() {
    MutexLock lock(gMutex);
    if (!gAuthorized || !gIdentifier) return kZero;
    return *gIdentifier;
}

void AdvertisingIdentifier::setIdentifier(std::optional<std::string> identifier) {
    MutexLock lock(gMutex);
    gIdentifier = std::move(identifier);
}

void AdvertisingIdentifier::reset() {
    MutexLock lock(gMutex);
    gAuthorized = false;
    gIdentifier.reset();
}

}  // namespace orbelan::platform
