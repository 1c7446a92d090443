/*
 * Turns the failures of the layers below into AnalyticsError values and renders such values as
 * text. translate() tests the wrapped error against one known type after another; stream and
 * storage errors go through a helper that picks the matching case by kind, and JSON errors are
 * wrapped whole. description() pairs a case name with whatever payload the value holds.
 */
#include "orbelan/Analytics/AnalyticsError.h"

#include <array>

#include "orbelan/Core/JSON.h"
#include "orbelan/Storage/OutputFileStream.h"
#include "orbelan/Storage/StorageError.h"

namespace orbelan {
namespace {

// Indexed by the numeric value of Kind, so the order here must match the enum's: storageInvalid is
// 5 and reads entry 5. A case added or moved there needs the same change here, or description()
// prints the wrong name.
constexpr std::array<const char*, 16> kCaseNames = {
    "storageUnableToCreate",   "storageUnableToWrite",  "storageUnableToRename", "storageUnableToOpen",
    "storageUnableToClose",    "storageInvalid",        "storageUnknown",        "networkUnexpectedHTTPCode",
    "networkServerLimited",    "networkServerRejected", "networkUnknown",        "jsonUnableToSerialize",
    "jsonUnableToDeserialize", "jsonUnknown",           "pluginError",           "networkInvalidData",
};

AnalyticsError fromStream(const OutputFileStream::OutputStreamError& error) {
    using Kind = OutputFileStream::OutputStreamError::Kind;
    switch (error.kind()) {
        case Kind::invalidPath: return AnalyticsError::storageInvalid(error.path());
        case Kind::unableToOpen: return AnalyticsError::storageUnableToOpen(error.path());
        case Kind::unableToWrite: return AnalyticsError::storageUnableToWrite(error.path());
        case Kind::unableToCreate: return AnalyticsError::storageUnableToCreate(error.path());
        case Kind::unableToClose: return AnalyticsError::storageUnableToClose(error.path());
    }
    // Catches a kind that no case above matched, so the path still reaches the caller.
    return AnalyticsError::storageInvalid(error.path());
}

AnalyticsError fromStorage(const StorageError& error) {
    using Kind = StorageError::Kind;
    switch (error.kind()) {
        case Kind::invalid: return AnalyticsError::storageInvalid(error.text());
        case Kind::unableToWrite: return AnalyticsError::storageUnableToWrite(error.text());
        case Kind::unableToRename: return AnalyticsError::storageUnableToRename(error.text());
        // Carries the wrapped error instead of the text. underlying() is dereferenced unchecked,
        // so an error of this kind must have one.
        case Kind::unableToSerialize: return AnalyticsError::jsonUnableToSerialize(*error.underlying());
    }
    return AnalyticsError::storageInvalid(error.text());
}

}  // namespace

std::optional<std::int64_t> AnalyticsError::code() const {
    if (const auto* value = std::get_if<std::int64_t>(&payload_)) return *value;
    return std::nullopt;
}

std::string AnalyticsError::description() const {
    std::string text = kCaseNames[static_cast<std::size_t>(kind_)];
    // At most one branch applies, as the variant holds one alternative; without a payload the bare
    // name remains. For networkServerLimited(429), entry 8 gives the name and the integer branch
    // adds "(429)". Text is quoted as it stands, with no escaping.
    if (const auto* payload = std::get_if<std::string>(&payload_)) {
        text += "(\"" + *payload + "\")";
    } else if (const auto* number = std::get_if<std::int64_t>(&payload_)) {
        text += "(" + std::to_string(*number) + ")";
    } else if (const auto* wrapped = std::get_if<AnyError>(&payload_)) {
        text += "(" + wrapped->description() + ")";
    }
    return text;
}

AnyError AnalyticsError::translate(const AnyError& error) {
    if (const auto* stream = error.as<OutputFileStream::OutputStreamError>()) return AnyError(fromStream(*stream));
    if (const auto* storage = error.as<StorageError>()) return AnyError(fromStorage(*storage));
    if (const auto* json = error.as<JSON::JSONError>()) {
        // Both cases wrap the whole incoming error, so the original JSONError stays reachable
        // through error().
        if (json->isUnknown()) return AnyError(jsonUnknown(error));
        return AnyError(jsonUnableToDeserialize(error));
    }
    return error;
}

}  // namespace orbelan
