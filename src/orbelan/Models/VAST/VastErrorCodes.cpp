/*
 * Maps a number back to its VAST error code by searching a table of the known codes. It is the
 * reverse of toRaw, which simply casts.
 */
#include "orbelan/Models/VAST/VastErrorCodes.h"

#include <array>

namespace orbelan {
namespace {

using enum VastErrorCodes;
// A code missing from this table would still convert to its number but never back, so each new
// enumerator belongs here too.
constexpr std::array kCodes = {
    xmlParsingError,
    vastSchemaValidationError,
    vastVersionOfResponseNotSupported,
    traffickingError,
    videoPlayerExpectingDifferentLinearity,
    videoPlayerExpectingDifferentDuration,
    videoPlayerExpectingDifferentSize,
    adCategoryNotProvided,
    generalWrapperError,
    timeoutOfVastURI,
    wrapperLimitReached,
    noAdsVastResponse,
    inlineResponseFailedToDisplayInTime,
    generalLinearError,
    fileNotFound,
    timeoutOfMediaFile,
    mediaFileNotSupported,
    problemDisplayingMediaFile,
    conditionalAdRejected,
    interactiveUnitInNodeNotExecuted,
    verificationUnitInNodeNotExecuted,
    generalNonLinearAdsError,
    creativeDimensionTooLarge,
    unableToFetchResource,
    nonLinearResourceNotSupported,
    generalCompanionAdsError,
    noAvailableSpace,
    unableToDisplayCompanion,
    unableToFetchCompanionResource,
    companionResourceNotSupported,
    undefinedError,
    generalVPAIDError,
};

}  // namespace

std::optional<VastErrorCodes> fromRaw(std::type_identity<VastErrorCodes>, std::int64_t raw) {
    // A cast would accept any number, even one with no enumerator. Here 405 matches
    // problemDisplayingMediaFile, while 404 runs through the whole table and gives nothing.
    for (VastErrorCodes code : kCodes) {
        if (toRaw(code) == raw) return code;
    }
    return std::nullopt;
}

}  // namespace orbelan
