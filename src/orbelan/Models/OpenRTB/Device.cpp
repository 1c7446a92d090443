/*
 * Gathers facts about the running machine into an OpenRTB device object. Building starts with the
 * fixed fields, through the same routine that decoding uses, then adds language, user agent,
 * network and device type. The connection type comes from reachability flags first, and the radio
 * technology is consulted only when those flags show an online cellular link. Location, IP
 * addresses and carrier name are not set here.
 */
#include "orbelan/Models/OpenRTB/Device.h"

#include <array>
#include <utility>

#include "platform/device/DeviceInfo.h"
#include "platform/device/NetworkReachability.h"
#include "platform/device/Screen.h"
#include "platform/device/TelephonyNetworkInfo.h"
#include "platform/device/WebViewUserAgent.h"
#include "platform/foundation/Locale.h"

namespace orbelan {
namespace {

namespace rat = platform::RadioAccessTechnology;

constexpr double kTabletPointsPerInch = 132;
constexpr double kPhonePointsPerInch = 163;

// "mcc-mnc" of the first provider (in the map's order) that has a name, when it has both codes.
std::optional<std::string> operatorCodes(const platform::TelephonyNetworkInfo& telephony) {
    const auto& providers = telephony.serviceSubscriberCellularProviders();
    if (!providers) return std::nullopt;
    for (const auto& [service, provider] : *providers) {
        if (!provider.carrierName) continue;
        // The first named provider decides: if it lacks either code the search ends with nothing,
        // even when a later provider has both. Codes 310 and 260 give "310-260".
        if (!provider.mobileCountryCode || !provider.mobileNetworkCode) return std::nullopt;
        return *provider.mobileCountryCode + "-" + *provider.mobileNetworkCode;
    }
    return std::nullopt;
}

Device::ConnectionType cellularGeneration(const platform::TelephonyNetworkInfo& telephony) {
    using Type = Device::ConnectionType;
    const auto& radio = telephony.serviceCurrentRadioAccessTechnology();
    if (!radio || radio->empty()) return Type::cellularNetworkUnknownGeneration;
    // Only the first listed service is judged, so with two SIMs the second one's technology has no
    // influence.
    const std::string& technology = radio->front().second;

    // Matching is by exact name, so a technology that is in neither list and is not LTE or NR ends
    // as cellular of unknown generation.
    constexpr std::array generation2 = {rat::GPRS, rat::Edge, rat::CDMA1x};
    constexpr std::array generation3 = {rat::WCDMA,        rat::HSDPA,        rat::HSUPA, rat::CDMAEVDORev0,
                                        rat::CDMAEVDORevA, rat::CDMAEVDORevB, rat::eHRPD};
    for (auto name : generation2) {
        if (technology == name) return Type::cellular2G;
    }
    for (auto name : generation3) {
        if (technology == name) return Type::cellular3G;
    }
    if (technology == rat::LTE) return Type::cellular4G;
    // Systems before 14.1 do not know the NR technology.
    if (platform::DeviceInfo::isOperatingSystemAtLeast(14, 1) && technology == rat::NR) return Type::cellular5G;
    return Type::cellularNetworkUnknownGeneration;
}

// The connection as the analytics side's vendor system reports it, read from the same reachability flags
// (the device model sits below the analytics side): unknown without flags, none while offline.
std::optional<Device::ConnectionType> connectionTypeFor(const platform::TelephonyNetworkInfo& telephony) {
    using Type = Device::ConnectionType;
    const auto flags = platform::NetworkReachability::flags();
    if (!flags) return Type::unknown;
    // Checked before isWWAN: an offline state without that flag would otherwise be reported as
    // wifi.
    if (!flags->isOnline()) return std::nullopt;
    return flags->isWWAN ? cellularGeneration(telephony) : Type::wifi;
}

}  // namespace

std::string_view name(Device::DeviceType type) {
    using Type = Device::DeviceType;
    switch (type) {
        case Type::mobileOrTablet: return "mobileOrTablet";
        case Type::personalComputer: return "personalComputer";
        case Type::connectedTV: return "connectedTV";
        case Type::phone: return "phone";
        case Type::tablet: return "tablet";
        case Type::connectedDevice: return "connectedDevice";
        case Type::setTopBox: return "setTopBox";
    }
    // Reached only by a value outside the declared cases, such as 8 cast to the type. The switch
    // has no default, so compilers can warn about a case added without a name.
    return "";
}

std::string_view name(Device::ConnectionType type) {
    using Type = Device::ConnectionType;
    switch (type) {
        case Type::unknown: return "unknown";
        case Type::ethernet: return "ethernet";
        case Type::wifi: return "wifi";
        case Type::cellularNetworkUnknownGeneration: return "cellularNetworkUnknownGeneration";
        case Type::cellular2G: return "cellular2G";
        case Type::cellular3G: return "cellular3G";
        case Type::cellular4G: return "cellular4G";
        case Type::cellular5G: return "cellular5G";
    }
    return "";
}

void Device::fillFixedFields() {
    using platform::DeviceInfo;
    using platform::Screen;
    make = "Apple";
    model = DeviceInfo::model();
    osName = DeviceInfo::systemName();
    osVersion = DeviceInfo::systemVersion();
    hardwareVersion = DeviceInfo::name();
    height = Screen::bounds().height;
    width = Screen::bounds().width;
    const double scale = Screen::scale();
    const bool tablet = DeviceInfo::userInterfaceIdiom() == platform::UserInterfaceIdiom::pad;
    // Pixels per point times points per inch: scale 3 on a phone gives 3 × 163 = 489, scale 2 on a
    // tablet 2 × 132 = 264. The ratio below takes the native scale instead, so the two need not
    // agree.
    ppi = scale * (tablet ? kTabletPointsPerInch : kPhonePointsPerInch);
    pixelRatio = Screen::nativeScale();
    supportJS = 1;
}

Device Device::build() {
    Device device;
    device.fillFixedFields();

    const auto languages = platform::Locale::preferredLanguages();
    // With no preferred language the field stays absent; front() on an empty list would be
    // undefined.
    if (!languages.empty()) device.language = languages.front();

    device.userAgent = platform::WebViewUserAgent::text();

    const platform::TelephonyNetworkInfo telephony;
    device.mccMNC = operatorCodes(telephony);
    device.connectionType = connectionTypeFor(telephony);

    // Phones and tablets share one type here, although the ppi calculation tells them apart by
    // interface idiom.
    device.deviceType = platform::DeviceInfo::systemName().find("tvOS") != std::string::npos
                            ? DeviceType::connectedTV
                            : DeviceType::mobileOrTablet;
    device.limitAdTracking = 0;
    device.idForAdvertiser = std::string(kZeroAdvertisingIdentifier);
    return device;
}

}  // namespace orbelan
