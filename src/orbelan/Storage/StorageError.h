#pragma once

#include <optional>
#include <string>

#include "orbelan/Core/AnyError.h"

namespace orbelan {

/// A failure of the storage, handed to its error reporter; the engine reports it as its own storage or
/// JSON error.
class StorageError {
public:
    /// The cases, in order.
    enum class Kind { invalid, unableToWrite, unableToRename, unableToSerialize };

    /// The storage cannot be used as asked (the text says why).
    static StorageError invalid(std::string text) { return {Kind::invalid, std::move(text), std::nullopt}; }
    /// The suite could not be saved (the text is the platform's reason).
    static StorageError unableToWrite(std::string text) { return {Kind::unableToWrite, std::move(text), std::nullopt}; }
    /// A batch file could not be moved to its finished name (the text is its path).
    static StorageError unableToRename(std::string path) {
        return {Kind::unableToRename, std::move(path), std::nullopt};
    }
    /// An event could not be written as JSON.
    static StorageError unableToSerialize(AnyError error) { return {Kind::unableToSerialize, {}, std::move(error)}; }

    Kind kind() const { return kind_; }
    /// The reason or the path; empty for unableToSerialize.
    const std::string& text() const { return text_; }
    /// The encoder's failure, for unableToSerialize.
    const std::optional<AnyError>& underlying() const { return underlying_; }
    /// The case name and its detail, such as unableToRename("/a/b").
    std::string description() const;

private:
    StorageError(Kind kind, std::string text, std::optional<AnyError> underlying)
        : kind_(kind), text_(std::move(text)), underlying_(std::move(underlying)) {}

    Kind kind_;
    std::string text_;
    std::optional<AnyError> underlying_;
};

}  // namespace orbelan
