/*
 * Keeps the process-wide tracking answer and identifier under one mutex and combines them only
 * when the identifier is read, so the two setters may be called in either order.
 */
#include "platform/device/AdvertisingIdentifier.h"

#include <utility>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

Mutex gAdvertisingIdentifierMutex;
bool gAuthorized GUARDED_BY(gAdvertisingIdentifierMutex) = false;
std::optional<std::string> gIdentifier GUARDED_BY(gAdvertisingIdentifierMutex);

}  // namespace

bool AdvertisingIdentifier::trackingAuthorized() {
    MutexLock lock(gAdvertisingIdentifierMutex);
    return gAuthorized;
}

void AdvertisingIdentifier::setTrackingAuthorized(bool authorized) {
    MutexLock lock(gAdvertisingIdentifierMutex);
    gAuthorized = authorized;
}

std::string AdvertisingIdentifier::text() {
    MutexLock lock(gAdvertisingIdentifierMutex);
    // Authorised tracking with no identifier set also reads as zeros. Withdrawing authorisation
    // hides the identifier but keeps it, so authorising again brings it back.
    if (!gAuthorized || !gIdentifier) return kZero;
    return *gIdentifier;
}

void AdvertisingIdentifier::setIdentifier(std::optional<std::string> identifier) {
    MutexLock lock(gAdvertisingIdentifierMutex);
    gIdentifier = std::move(identifier);
}

void AdvertisingIdentifier::reset() {
    MutexLock lock(gAdvertisingIdentifierMutex);
    gAuthorized = false;
    gIdentifier.reset();
}

}  // namespace orbelan::platform
