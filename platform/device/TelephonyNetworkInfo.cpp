#include "platform/device/TelephonyNetworkInfo.h"

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

Mutex gMutex;
std::optional<TelephonyNetworkInfo::Providers> gProviders GUARDED_BY(gMutex);
std::optional<TelephonyNetworkInfo::RadioTechnologies> gRadio GUARDED_BY(gMutex);

}  // namespace

TelephonyNetworkInfo::TelephonyNetworkInfo() {
    MutexLock lock(gMutex);
    providers_ = gProviders;
    radio_ = gRadio;
}

void TelephonyNetworkInfo::setProviders(std::optional<Providers> providers) {
    MutexLock lock(gMutex);
    gProviders = std::move(providers);
}

void TelephonyNetworkInfo::setRadioTechnologies(std::optional<RadioTechnologies> radio) {
    MutexLock lock(gMutex);
    gRadio = std::move(radio);
}

void TelephonyNetworkInfo::reset() {
    MutexLock lock(gMutex);
    gProviders.reset();
    gRadio.reset();
}

}  // namespace orbelan::platform
