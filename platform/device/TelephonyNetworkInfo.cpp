/*
 * Holds the process-wide telephony maps under a mutex; constructing an object copies both, and its
 * getters then read that copy without locking.
 */
#include "platform/device/TelephonyNetworkInfo.h"

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

Mutex gTelephonyNetworkInfoMutex;
std::optional<TelephonyNetworkInfo::Providers> gProviders GUARDED_BY(gTelephonyNetworkInfoMutex);
std::optional<TelephonyNetworkInfo::RadioTechnologies> gRadio GUARDED_BY(gTelephonyNetworkInfoMutex);

}  // namespace

TelephonyNetworkInfo::TelephonyNetworkInfo() {
    // One lock covers both copies, so reset() cannot fall between them. The setters lock
    // separately, so a snapshot can pair new providers with old radio technologies.
    MutexLock lock(gTelephonyNetworkInfoMutex);
    providers_ = gProviders;
    radio_ = gRadio;
}

void TelephonyNetworkInfo::setProviders(std::optional<Providers> providers) {
    MutexLock lock(gTelephonyNetworkInfoMutex);
    gProviders = std::move(providers);
}

void TelephonyNetworkInfo::setRadioTechnologies(std::optional<RadioTechnologies> radio) {
    MutexLock lock(gTelephonyNetworkInfoMutex);
    gRadio = std::move(radio);
}

void TelephonyNetworkInfo::reset() {
    MutexLock lock(gTelephonyNetworkInfoMutex);
    gProviders.reset();
    gRadio.reset();
}

}  // namespace orbelan::platform
