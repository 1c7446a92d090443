#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbelan::platform {

/// One cellular provider (a SIM's carrier).
struct CellularProvider {
    /// The carrier's name; may be present and empty.
    std::optional<std::string> carrierName;
    /// Mobile country code.
    std::optional<std::string> mobileCountryCode;
    /// Mobile network code.
    std::optional<std::string> mobileNetworkCode;
};

/// The radio access technology texts, as the original platform spells them.
namespace RadioAccessTechnology {
inline constexpr std::string_view GPRS = "CTRadioAccessTechnologyGPRS";
inline constexpr std::string_view Edge = "CTRadioAccessTechnologyEdge";
inline constexpr std::string_view WCDMA = "CTRadioAccessTechnologyWCDMA";
inline constexpr std::string_view HSDPA = "CTRadioAccessTechnologyHSDPA";
inline constexpr std::string_view HSUPA = "CTRadioAccessTechnologyHSUPA";
inline constexpr std::string_view CDMA1x = "CTRadioAccessTechnologyCDMA1x";
inline constexpr std::string_view CDMAEVDORev0 = "CTRadioAccessTechnologyCDMAEVDORev0";
inline constexpr std::string_view CDMAEVDORevA = "CTRadioAccessTechnologyCDMAEVDORevA";
inline constexpr std::string_view CDMAEVDORevB = "CTRadioAccessTechnologyCDMAEVDORevB";
inline constexpr std::string_view eHRPD = "CTRadioAccessTechnologyeHRPD";
inline constexpr std::string_view LTE = "CTRadioAccessTechnologyLTE";
inline constexpr std::string_view NR = "CTRadioAccessTechnologyNR";
}  // namespace RadioAccessTechnology

/// Telephony facts per cellular service. A Linux host has no telephony: both maps are absent
/// unless a test sets them. Each map is a list of (service identifier, value) pairs in the map's
/// own iteration order. Safe to use from any thread.
class TelephonyNetworkInfo {
public:
    using Providers = std::vector<std::pair<std::string, CellularProvider>>;
    using RadioTechnologies = std::vector<std::pair<std::string, std::string>>;

    /// A snapshot of the current telephony facts.
    TelephonyNetworkInfo();

    /// The cellular providers per service, or nothing when the platform gives no map.
    const std::optional<Providers>& serviceSubscriberCellularProviders() const { return providers_; }
    /// The current radio technology per service, or nothing when the platform gives no map.
    const std::optional<RadioTechnologies>& serviceCurrentRadioAccessTechnology() const { return radio_; }

    /// Overrides the providers reported from now on (tests).
    static void setProviders(std::optional<Providers> providers);
    /// Overrides the radio technologies reported from now on (tests).
    static void setRadioTechnologies(std::optional<RadioTechnologies> radio);
    /// Restores the defaults: no maps (tests).
    static void reset();

private:
    std::optional<Providers> providers_;
    std::optional<RadioTechnologies> radio_;
};

}  // namespace orbelan::platform
