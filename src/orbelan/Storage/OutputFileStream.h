#pragma once

#include <string>
#include <variant>

namespace orbelan {

/// The file writer behind the event batch files.
class OutputFileStream {
public:
    /// Why a stream operation failed; every case carries the file's path.
    class OutputStreamError {
    public:
        /// The cases, in order.
        enum class Kind { invalidPath, unableToOpen, unableToWrite, unableToCreate, unableToClose };

        OutputStreamError(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}

        static OutputStreamError invalidPath(std::string path) { return {Kind::invalidPath, std::move(path)}; }
        static OutputStreamError unableToOpen(std::string path) { return {Kind::unableToOpen, std::move(path)}; }
        static OutputStreamError unableToWrite(std::string path) { return {Kind::unableToWrite, std::move(path)}; }
        static OutputStreamError unableToCreate(std::string path) { return {Kind::unableToCreate, std::move(path)}; }
        static OutputStreamError unableToClose(std::string path) { return {Kind::unableToClose, std::move(path)}; }

        Kind kind() const { return kind_; }
        /// The path of the file.
        const std::string& path() const { return path_; }
        /// The case name and the path, such as unableToWrite("/a/b").
        std::string description() const;

        friend bool operator==(const OutputStreamError&, const OutputStreamError&) = default;

    private:
        Kind kind_;
        std::string path_;
    };
};

}  // namespace orbelan
