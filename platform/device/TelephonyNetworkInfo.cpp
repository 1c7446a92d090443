#include "platform/device/TelephonyNetworkInfo.h"

#include <mutex>

namespace orbelan::platform {
namespace {

std::mutex gMutex;
std::optional<TelephonyNetworkInfo::Providers> gProviders;
std::optional<TelephonyNetworkInfo::RadioTechnologies> gRadio;

}  // namespace

TelephonyNetworkInfo::TelephonyNetworkInfo() {
    std::lock_guard lock(gMutex);
    providers_ = gProviders;
    radio_ = gRadio;
}

void TelephonyNetworkInfo::setProviders(std::optional<Providers> providers) {
    std::lock_guard lock(gMutex);
    gProviders = std::move(providers);
}

void TelephonyNetworkInfo::setRadioTechnologies(std::optional<RadioTechnologies> radio) {
    std::lock_guard lock(gMutex);
    gRadio = std::move(radio);
}

void TelephonyNetworkInfo::reset() {
    std::lock_guard lock(gMutex);
    gProviders.reset();
    gRadio.reset();
}

}  // namespace orbelan::platform
