#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <type_traits>

#include "platform/Export.h"

namespace orbelan {

/// The VAST 4 error codes that replace the "[ERRORCODE]" macro of a document's error URLs.
enum class VastErrorCodes : std::int64_t {
    xmlParsingError = 100,
    vastSchemaValidationError = 101,
    vastVersionOfResponseNotSupported = 102,
    traffickingError = 200,
    videoPlayerExpectingDifferentLinearity = 201,
    videoPlayerExpectingDifferentDuration = 202,
    videoPlayerExpectingDifferentSize = 203,
    adCategoryNotProvided = 204,
    generalWrapperError = 300,
    timeoutOfVastURI = 301,
    wrapperLimitReached = 302,
    noAdsVastResponse = 303,
    inlineResponseFailedToDisplayInTime = 304,
    generalLinearError = 400,
    fileNotFound = 401,
    timeoutOfMediaFile = 402,
    mediaFileNotSupported = 403,
    problemDisplayingMediaFile = 405,
    conditionalAdRejected = 408,
    interactiveUnitInNodeNotExecuted = 409,
    verificationUnitInNodeNotExecuted = 410,
    generalNonLinearAdsError = 500,
    creativeDimensionTooLarge = 501,
    unableToFetchResource = 502,
    nonLinearResourceNotSupported = 503,
    generalCompanionAdsError = 600,
    noAvailableSpace = 601,
    unableToDisplayCompanion = 602,
    unableToFetchCompanionResource = 603,
    companionResourceNotSupported = 604,
    undefinedError = 900,
    generalVPAIDError = 901,
};

/// The code's number, as written into an error URL.
constexpr std::int64_t toRaw(VastErrorCodes value) { return static_cast<std::int64_t>(value); }
/// The code with that number; nothing for a number without one (404, 406 and 407 included).
ORBELAN_EXPORT std::optional<VastErrorCodes> fromRaw(std::type_identity<VastErrorCodes>, std::int64_t raw);

}  // namespace orbelan

#endif  // ORBELAN_CPP20
