#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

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
        /// and then fails with ENOSPC, as a full disk does.
        std::optional<std::uint64_t> bytesLeft;
        /// Renames fail with EIO, moving nothing.
        bool failRenames = false;
    };

    /// Replaces the fault plan of the process.
    static void setFaults(const Faults& faults);
    /// The current fault plan.
    static Faults faults();

    /// The sandbox's Documents directory (not created by this call).
    static std::filesystem::path documentsDirectory();

    /// Creates directory and its missing parents with mode 0700; false when it does not exist afterwards.
    static bool createDirectories(const std::filesystem::path& directory);
    /// Writes all of bytes to fd, looping over short writes; 0, or the errno of the failing write.
    static int writeAll(int fd, std::string_view bytes);
    /// Whether name can be used as one path component: not empty, not "." or "..", without "/" or NUL.
    static bool isPlainFileName(std::string_view name);
    /// Moves from to to, never replacing a file at to; 0, or the errno (EEXIST when to exists).
    static int moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
};

}  // namespace orbelan::platform
