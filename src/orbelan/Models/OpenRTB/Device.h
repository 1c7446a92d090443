#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orbelan/Models/OpenRTB/Geo.h"

namespace orbelan {

/// The OpenRTB 2.5 device object: facts about the machine the kit runs on.
///
/// The ten fixed fields (make through supportJS) always describe the machine on which the object
/// is created: the builder fills them, and decoding ignores their keys and fills them from the
/// decoding machine too.
struct Device {
    /// OpenRTB Device Types.
    enum class DeviceType : int {
        mobileOrTablet = 1,
        personalComputer = 2,
        connectedTV = 3,
        phone = 4,
        tablet = 5,
        connectedDevice = 6,
        setTopBox = 7,
    };
    friend constexpr bool isKnown(DeviceType v) { return static_cast<int>(v) >= 1 && static_cast<int>(v) <= 7; }
    /// The case's name as text ("mobileOrTablet").
    friend std::string_view name(DeviceType type);

    /// OpenRTB Connection Types, with 7 for a 5G cellular network.
    enum class ConnectionType : int {
        unknown = 0,
        ethernet = 1,
        wifi = 2,
        cellularNetworkUnknownGeneration = 3,
        cellular2G = 4,
        cellular3G = 5,
        cellular4G = 6,
        cellular5G = 7,
    };
    friend constexpr bool isKnown(ConnectionType v) { return static_cast<int>(v) >= 0 && static_cast<int>(v) <= 7; }
    /// The case's name as text ("cellularNetworkUnknownGeneration").
    friend std::string_view name(ConnectionType type);

    /// The advertising identifier the kit always sends: it never reads the platform's.
    static constexpr std::string_view kZeroAdvertisingIdentifier = "00000000-0000-0000-0000-000000000000";

    /// Builds a device object from the running device; every fact is read afresh. Never fails.
    static Device build();

    /// Browser user agent ("ua").
    std::optional<std::string> userAgent;
    /// Location of the device.
    std::optional<Geo> geo;
    /// Do-not-track flag ("dnt").
    std::optional<std::int64_t> doNotTrack;
    /// Limit-ad-tracking flag ("lmt").
    std::int64_t limitAdTracking = 0;
    /// IPv4 address.
    std::optional<std::string> ip;
    /// IPv6 address.
    std::optional<std::string> ipV6;
    /// Kind of device.
    DeviceType deviceType = DeviceType::mobileOrTablet;
    /// Maker; fixed.
    std::string make = "Apple";
    /// Device model; fixed.
    std::string model;
    /// Operating system ("os"); fixed.
    std::string osName;
    /// Operating-system version ("osv"); fixed.
    std::string osVersion;
    /// The device's name ("hwv"); fixed.
    std::string hardwareVersion;
    /// Main-screen height in logical points ("h"); fixed.
    double height = 0;
    /// Main-screen width in logical points ("w"); fixed.
    double width = 0;
    /// Pixels per inch: scale × 132 on tablets, × 163 otherwise; fixed.
    double ppi = 0;
    /// Native screen scale ("pxratio"); fixed.
    double pixelRatio = 0;
    /// Script support ("js"); fixed at 1.
    std::int64_t supportJS = 1;
    /// Whether a location fetch is possible.
    std::optional<std::int64_t> geoFetch;
    /// Plug-in version ("flashver").
    std::optional<std::string> flashVersion;
    /// Language: the first preferred language.
    std::optional<std::string> language;
    /// Carrier name.
    std::optional<std::string> carrier;
    /// Mobile country code, "-", mobile network code ("mccmnc").
    std::optional<std::string> mccMNC;
    /// Network connection; absent when offline.
    std::optional<ConnectionType> connectionType;
    /// Advertising identifier ("ifa").
    std::string idForAdvertiser = std::string(kZeroAdvertisingIdentifier);
    /// Hashed device id, SHA-1 ("didsha1").
    std::optional<std::string> deviceIDSHA1;
    /// Hashed device id, MD5 ("didmd5").
    std::optional<std::string> deviceIDMD5;
    /// Hashed platform device id, SHA-1 ("dpidsha1").
    std::optional<std::string> devicePlatformSHA1;
    /// Hashed platform device id, MD5 ("dpidmd5").
    std::optional<std::string> devicePlatformMD5;
    /// Hashed MAC address, SHA-1 ("macsha1").
    std::optional<std::string> macAddressSHA1;
    /// Hashed MAC address, MD5 ("macmd5").
    std::optional<std::string> macAddressMD5;
    /// Extension, carried as one JSON string.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder; decoding fills the fixed fields from the platform.
    template <class C>
    void code(C& c) {
        c("ua", userAgent);
        c("geo", geo);
        c("dnt", doNotTrack);
        c("lmt", limitAdTracking);
        c("ip", ip);
        c("ipv6", ipV6);
        c("devicetype", deviceType);
        if constexpr (C::isEncoding) {
            c("make", make);
            c("model", model);
            c("os", osName);
            c("osv", osVersion);
            c("hwv", hardwareVersion);
            c("h", height);
            c("w", width);
            c("ppi", ppi);
            c("pxratio", pixelRatio);
            c("js", supportJS);
        } else {
            fillFixedFields();
        }
        c("geofetch", geoFetch);
        c("flashver", flashVersion);
        c("language", language);
        c("carrier", carrier);
        c("mccmnc", mccMNC);
        c("connectiontype", connectionType);
        c("ifa", idForAdvertiser);
        c("didsha1", deviceIDSHA1);
        c("didmd5", deviceIDMD5);
        c("dpidsha1", devicePlatformSHA1);
        c("dpidmd5", devicePlatformMD5);
        c("macsha1", macAddressSHA1);
        c("macmd5", macAddressMD5);
        c("ext", ext);
    }

private:
    void fillFixedFields();
};

}  // namespace orbelan
