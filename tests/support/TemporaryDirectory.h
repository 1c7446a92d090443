#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace orbelan::testsupport {

/// A fresh directory under the system's temporary directory, removed with everything in it at the end.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orbelan-test-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path_ = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    /// The directory.
    const std::filesystem::path& path() const { return path_; }

    /// Whether the directory's file system keeps user extended attributes on its files (ext4 and xfs do;
    /// tmpfs only since Linux 6.6, and some container mounts not at all).
    bool keepsExtendedAttributes() const {
        const auto probe = path_ / ".extended-attribute-probe";
        const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const bool kept = ::fsetxattr(fd, "user.probe", "1", 1, 0) == 0;
        ::close(fd);
        ::unlink(probe.c_str());
        return kept;
    }

private:
    std::filesystem::path path_;
};

}  // namespace orbelan::testsupport
