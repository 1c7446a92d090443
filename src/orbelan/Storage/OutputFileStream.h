#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Expected.h"

namespace orbelan {

/// The append-only writer of one event batch file, over a POSIX file descriptor. Not safe for concurrent
/// use; the storage touches it from its own queue only.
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

    /// The outcome of an operation.
    using Outcome = platform::Expected<void, OutputStreamError>;

    /// A stream for fileURL holding no file yet; invalidPath when the path is empty.
    static platform::Expected<std::unique_ptr<OutputFileStream>, OutputStreamError> make(std::filesystem::path fileURL);

    /// Releases a file still open without synchronising it.
    ~OutputFileStream();
    OutputFileStream(const OutputFileStream&) = delete;
    OutputFileStream& operator=(const OutputFileStream&) = delete;

    /// The file written.
    const std::filesystem::path& fileURL() const { return fileURL_; }
    /// Whether a file is open for writing.
    bool isOpen() const { return fd_ >= 0; }
    /// The size of the open file as this stream knows it (what it found when opening plus what it wrote).
    std::uint64_t size() const { return size_; }

    /// Creates the file (mode 0600) and opens it; unableToCreate when a file exists there (errno EEXIST) or
    /// creation fails.
    Outcome create();
    /// Opens an existing file for appending at its end; nothing when already open; unableToOpen on failure,
    /// with errno telling why (ENOENT when there is no file).
    Outcome open();
    /// Appends bytes in one piece. On failure the file is cut back to its size before the call, so that a
    /// failed write leaves no partial bytes behind, and unableToWrite is returned, with errno telling why.
    /// Without an open file, or with empty bytes, nothing happens.
    Outcome write(std::string_view bytes);
    /// Who holds the advisory lock of a file (what tryLock takes).
    enum class LockHolder { nobody, thisProcess, anotherProcess };

    /// Takes an advisory lock (flock) on the open file, held until it is closed, without waiting: false when
    /// another stream or reader, of this process or another, holds one, or when no file is open. Once it
    /// is held the size is read again, since the holder before may have written. False as well when the file
    /// is no longer the one at its path (deleted or moved by the holder before).
    bool tryLock();
    /// Reads the open file's size again, after something else changed the file (cut it back).
    void reloadSize();
    /// Whether the open file is still the one at its path: not deleted, moved or replaced since it was opened.
    bool isAtItsPath() const;
    /// Whether someone, a stream of this process or another process, holds the advisory lock of the file at path
    /// (what tryLock takes); false when there is no such file.
    static bool isLockedElsewhere(const std::filesystem::path& path);
    /// Who holds the advisory lock of the file at path at this moment: a stream of this process (each notes the lock
    /// it takes, and forgets it as it lets go, in one step with the lock), whatever its other streams take or let go
    /// meanwhile, or another process; nobody when there is no such file.
    static LockHolder lockHolder(const std::filesystem::path& path);
    /// The whole events the file holds, as its writer keeps count of them; nothing while unknown.
    std::optional<std::uint64_t> events() const { return events_; }
    /// Sets the count of whole events the file holds (when created, or once cut back to whole events).
    void setEvents(std::optional<std::uint64_t> events) { events_ = events; }
    /// Counts one more event written, when the count is known.
    void countEvent() {
        if (events_) ++*events_;
    }
    /// Sets an extended attribute of the open file; false when none is open or the file system keeps none.
    bool setAttribute(const char* name, std::string_view value);
    /// Synchronises the file's data to storage and closes it; nothing when not open; unableToClose on failure
    /// (the descriptor is released all the same). A closed stream can be opened again.
    Outcome close();

private:
    explicit OutputFileStream(std::filesystem::path fileURL) : fileURL_(std::move(fileURL)) {}
    // Keeps fd as the open file, positioned at its end.
    void adopt(int fd);
    // Lets go of the lock this stream holds, if any; the descriptor stays open.
    void unlock();
    // Closes the descriptor, letting go of the lock first.
    void closeDescriptor();

    const std::filesystem::path fileURL_;
    int fd_ = -1;
    bool locked_ = false;  // fd_ holds the file's lock, noted as this process's under lockedFile_
    std::pair<std::uint64_t, std::uint64_t> lockedFile_;  // the device and inode of the file locked
    std::uint64_t size_ = 0;
    std::optional<std::uint64_t> events_;
};

}  // namespace orbelan
