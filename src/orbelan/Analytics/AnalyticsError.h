#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "orbelan/Core/AnyError.h"
#include "platform/Export.h"

namespace orbelan {

/// The errors of the analytics engine, handed to the configuration's error handler. Several cases are
/// never raised by the kit and exist for host code.
class ORBELAN_EXPORT AnalyticsError {
public:
    /// The cases, in order.
    enum class Kind {
        storageUnableToCreate,      // text
        storageUnableToWrite,       // text
        storageUnableToRename,      // text: the path of a batch file that could not be renamed
        storageUnableToOpen,        // text
        storageUnableToClose,       // text
        storageInvalid,             // text
        storageUnknown,             // any error
        networkUnexpectedHTTPCode,  // integer
        networkServerLimited,       // integer
        networkServerRejected,      // integer
        networkUnknown,             // any error
        jsonUnableToSerialize,      // any error
        jsonUnableToDeserialize,    // any error
        jsonUnknown,                // any error
        pluginError,                // any error
        networkInvalidData,         // no payload
    };

    static AnalyticsError storageUnableToCreate(std::string text) {
        return {Kind::storageUnableToCreate, std::move(text)};
    }
    static AnalyticsError storageUnableToWrite(std::string text) {
        return {Kind::storageUnableToWrite, std::move(text)};
    }
    static AnalyticsError storageUnableToRename(std::string text) {
        return {Kind::storageUnableToRename, std::move(text)};
    }
    static AnalyticsError storageUnableToOpen(std::string text) { return {Kind::storageUnableToOpen, std::move(text)}; }
    static AnalyticsError storageUnableToClose(std::string text) {
        return {Kind::storageUnableToClose, std::move(text)};
    }
    static AnalyticsError storageInvalid(std::string text) { return {Kind::storageInvalid, std::move(text)}; }
    static AnalyticsError storageUnknown(AnyError error) { return {Kind::storageUnknown, std::move(error)}; }
    static AnalyticsError networkUnexpectedHTTPCode(std::int64_t code) {
        return {Kind::networkUnexpectedHTTPCode, code};
    }
    static AnalyticsError networkServerLimited(std::int64_t code) { return {Kind::networkServerLimited, code}; }
    static AnalyticsError networkServerRejected(std::int64_t code) { return {Kind::networkServerRejected, code}; }
    static AnalyticsError networkUnknown(AnyError error) { return {Kind::networkUnknown, std::move(error)}; }
    static AnalyticsError jsonUnableToSerialize(AnyError error) {
        return {Kind::jsonUnableToSerialize, std::move(error)};
    }
    static AnalyticsError jsonUnableToDeserialize(AnyError error) {
        return {Kind::jsonUnableToDeserialize, std::move(error)};
    }
    static AnalyticsError jsonUnknown(AnyError error) { return {Kind::jsonUnknown, std::move(error)}; }
    static AnalyticsError pluginError(AnyError error) { return {Kind::pluginError, std::move(error)}; }
    static AnalyticsError networkInvalidData() { return {Kind::networkInvalidData, std::monostate{}}; }

    /// The case.
    Kind kind() const { return kind_; }
    /// The text of a text case, else nullptr.
    const std::string* text() const { return std::get_if<std::string>(&payload_); }
    /// The integer of an integer case.
    std::optional<std::int64_t> code() const;
    /// The wrapped error of an error case, else nullptr.
    const AnyError* error() const { return std::get_if<AnyError>(&payload_); }

    /// The case name with its payload in parentheses, such as storageUnableToWrite("disk full"),
    /// networkServerLimited(429) or networkInvalidData.
    std::string description() const;

    /// The error an internal report hands on: file-stream and storage errors become the matching storage
    /// case (an event the storage could not encode jsonUnableToSerialize),
    /// JSON errors jsonUnableToDeserialize (incorrectType, nonJSONType) or jsonUnknown (unknown); any other
    /// error, an AnalyticsError included, stays as it is.
    static AnyError translate(const AnyError& error);

private:
    using Payload = std::variant<std::monostate, std::string, std::int64_t, AnyError>;
    AnalyticsError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
