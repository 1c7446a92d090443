#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include "orbelan/Models/OpenRTB/OpenRTBEnums.h"

namespace orbelan {

/// Why a bidder did not bid (OpenRTB 2.5 no-bid reason codes).
enum class NoBidReasonCode : int {
    unknown = 0,
    technical = 1,
    invalid = 2,
    knowWebSpider = 3,
    suspectedNoHumanTraffic = 4,
    cloudDataCenterProxy = 5,
    unsupportedDevice = 6,
    blockedPublisher = 7,
    unmatchedUser = 8,
    dailyReaderCapMet = 9,
    dailyDomainCapMet = 10,
};

/// Whether value is one of the declared reasons (raw values: toRaw / enumFromRaw).
constexpr bool isKnown(NoBidReasonCode value) {
    const int raw = static_cast<int>(value);
    return raw >= 0 && raw <= 10;
}

}  // namespace orbelan

#endif  // ORBELAN_CPP20
