#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FunctionRef.h"

namespace orbelan::platform {

/// The few file operations the kit's storage makes, on plain POSIX calls, with a test hook that makes
/// them fail as a broken or full disk would. Every function is safe to call from any thread.
class FileSystem {
public:
    /// Faults a test injects; the default plan injects none.
    struct Faults {
        /// Writes fail with EIO, writing nothing.
        bool failWrites = false;
        /// When set, only this many more bytes can be written; a write that needs more writes what fits
        /// and then fails with ENOSPC, as a full disk does, and cutting a file back (truncate) makes room again.
        std::optional<std::uint64_t> bytesLeft;
        /// Renames fail with EIO, moving nothing.
        bool failRenames = false;
        /// Reads of whole files (readAll) fail with EIO, reading nothing.
        bool failReads = false;
        /// Each read of a whole file (readAll) takes at least this long, as on a slow or remote disk.
        std::chrono::milliseconds readDelay{0};
        /// Each entry of a directory listing (listDirectory) takes at least this long, as on a slow or remote disk.
        std::chrono::milliseconds listDelay{0};
        /// Each lookup of an extended attribute (attribute) takes at least this long.
        std::chrono::milliseconds attributeDelay{0};
        /// When not 0, listing a directory (listDirectory) fails with this errno (EIO: a broken disk), listing nothing.
        int listError = 0;
        /// With listError: the listings begun before this count of listingsBegun() still work (a disk that fails now
        /// and then).
        std::uint64_t listErrorFrom = 0;
        /// Each synchronisation of a file's data (sync) takes at least this long, as when the kernel holds it behind
        /// another writer.
        std::chrono::milliseconds syncDelay{0};
        /// When not 0, making a directory fails with this errno (EROFS: a read-only file system), making nothing.
        int directoryError = 0;
    };

    /// Replaces the fault plan of the process.
    static void setFaults(const Faults& faults);
    /// The current fault plan.
    static Faults faults();

    /// The sandbox's Documents directory (not created by this call).
    static std::filesystem::path documentsDirectory();

    /// Creates directory and its missing parents with mode 0700; 0 when it exists afterwards, else the errno of
    /// the step that failed (also left in errno).
    static int createDirectories(const std::filesystem::path& directory);
    /// Writes all of bytes to fd, looping over short writes; 0, or the errno of the failing write.
    static int writeAll(int fd, std::string_view bytes);
    /// Cuts the file fd back to size; 0, or the errno.
    static int truncate(int fd, std::uint64_t size);
    /// Writes the data of the file fd to the disk (fsync); 0, or the errno.
    static int sync(int fd);
    /// The whole file fd, read from its start; nothing when it cannot be read.
    static std::optional<std::string> readAll(int fd);
    /// Whether name can be used as one path component: not empty, not "." or "..", without "/" or NUL.
    static bool isPlainFileName(std::string_view name);
    /// Calls each with the path of every entry of directory (in no order) until it returns false; 0, or the errno of
    /// a listing that failed.
    static int listDirectory(const std::filesystem::path& directory,
                             FunctionRef<bool(const std::filesystem::path&)> each);
    /// How many listings listDirectory has begun in the process, failed ones included; for tests that count them.
    static std::uint64_t listingsBegun();
    /// The value of file's extended attribute name; nothing when it has none or it cannot be read.
    static std::optional<std::string> attribute(const std::filesystem::path& file, const char* name);
    /// Moves from to to, never replacing a file at to; 0, or the errno (EEXIST when to exists).
    static int moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
};

}  // namespace orbelan::platform
