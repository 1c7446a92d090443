#include "orbelan/Analytics/Events/IdentifyUser.h"

#include <cmath>
#include <string>

#include "orbelan/Models/OpenRTB/Device.h"
#include "platform/device/AdvertisingIdentifier.h"
#include "platform/device/DeviceInfo.h"

namespace orbelan {
namespace {

// Truncates toward zero. A measure that is not a number, infinite or beyond the integer range has no
// integer part (casting it would be undefined): it counts as 0.
std::int64_t integerPart(double value) {
    constexpr double kLimit = 9007199254740992.0;  // 2^53: every double inside converts exactly
    if (!std::isfinite(value) || std::fabs(value) >= kLimit) return 0;
    return static_cast<std::int64_t>(value);
}

}  // namespace

DeviceIdentity DeviceIdentity::current() {
    DeviceIdentity identity;
    // Only the user's consent to tracking reveals the real identifier; until then it is all zeros.
    identity.advertiserId = platform::AdvertisingIdentifier::text();
    identity.deviceId = platform::DeviceInfo::identifierForVendor();
    return identity;
}

ExtraAttribute ExtraAttribute::current() {
    const Device device = Device::build();
    ExtraAttribute attributes;
    if (device.connectionType) attributes.connectionType = std::string(name(*device.connectionType));
    attributes.type = std::string(name(device.deviceType));
    attributes.latitude = device.geo ? integerPart(device.geo->latitude) : 0;
    attributes.hardwareVersion = device.hardwareVersion;
    attributes.userAgent = device.userAgent;
    attributes.language = device.language;
    attributes.physicalHeight = integerPart(device.height);
    attributes.pixelRatio = integerPart(device.pixelRatio);
    attributes.deviceType = attributes.type;
    attributes.limitAdTracking = device.limitAdTracking == 1;
    attributes.longitude = device.geo ? integerPart(device.geo->longitude) : 0;
    attributes.physicalWidth = integerPart(device.width);
    attributes.ppi = integerPart(device.ppi);
    attributes.doNotTrack = device.doNotTrack && *device.doNotTrack == 1;

    attributes.deviceModel = platform::DeviceInfo::model();
    attributes.deviceOs = platform::DeviceInfo::systemName();
    attributes.deviceOperatingSystem = platform::DeviceInfo::systemName();
    return attributes;
}

}  // namespace orbelan
