#pragma once
// The body of the unified-identity request: the device's identifiers and attributes.

#include <cstdint>
#include <optional>
#include <string>

namespace orbelan {

/// The device's advertising and vendor identifiers.
struct DeviceIdentity {
    /// The advertising identifier: all zeros unless the user has authorised tracking.
    std::optional<std::string> advertiserId;
    /// The vendor identifier; absent when the platform has none.
    std::optional<std::string> deviceId;

    /// The identifiers of the running device.
    static DeviceIdentity current();

    template <class C>
    void code(C& c) {
        c("advertiserId", advertiserId);
        c("deviceId", deviceId);
    }
};

/// Facts about the device, most of them taken from the OpenRTB device object.
struct ExtraAttribute {
    std::optional<std::string> flashVersion;
    /// The case name of the device object's connection type ("wifi", "cellular4G"); absent offline.
    std::optional<std::string> connectionType;
    /// The case name of the device object's device type.
    std::optional<std::string> type;
    std::optional<std::int64_t> latitude;
    std::optional<std::string> hardwareVersion;
    std::optional<std::string> userAgent;
    std::optional<std::string> language;
    std::optional<std::int64_t> physicalHeight;
    std::optional<std::string> deviceModel;
    std::optional<std::string> deviceOs;
    std::optional<std::int64_t> pixelRatio;
    std::optional<std::string> ip;
    std::optional<std::string> deviceOperatingSystem;
    std::optional<std::string> deviceMake;
    std::optional<std::string> deviceType;
    std::optional<std::string> carrier;
    std::optional<bool> limitAdTracking;
    std::optional<std::int64_t> longitude;
    std::optional<std::int64_t> physicalWidth;
    std::optional<std::int64_t> ppi;
    std::optional<bool> doNotTrack;

    /// The attributes of the running device: one device object, plus the device's model and system name.
    static ExtraAttribute current();

    template <class C>
    void code(C& c) {
        c("flashVersion", flashVersion);
        c("connectionType", connectionType);
        c("type", type);
        c("latitude", latitude);
        c("hardwareVersion", hardwareVersion);
        c("userAgent", userAgent);
        c("language", language);
        c("physicalHeight", physicalHeight);
        c("deviceModel", deviceModel);
        c("deviceOs", deviceOs);
        c("pixelRatio", pixelRatio);
        c("ip", ip);
        c("deviceOperatingSystem", deviceOperatingSystem);
        c("deviceMake", deviceMake);
        c("deviceType", deviceType);
        c("carrier", carrier);
        c("limitAdTracking", limitAdTracking);
        c("longitude", longitude);
        c("physicalWidth", physicalWidth);
        c("ppi", ppi);
        c("doNotTrack", doNotTrack);
    }
};

/// The user's contact identifiers; the kit never fills them.
struct UserIdentity {
    std::optional<std::string> email;
    std::optional<std::string> phone;

    template <class C>
    void code(C& c) {
        c("email", email);
        c("phone", phone);
    }
};

/// The whole body.
struct IdentifyUser {
    std::optional<DeviceIdentity> deviceIdentity;
    std::optional<ExtraAttribute> extraAttribute;
    std::optional<UserIdentity> userIdentity;

    template <class C>
    void code(C& c) {
        c("deviceIdentity", deviceIdentity);
        c("extraAttribute", extraAttribute);
        c("userIdentity", userIdentity);
    }
};

}  // namespace orbelan
