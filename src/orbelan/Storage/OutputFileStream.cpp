#include "orbelan/Storage/OutputFileStream.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/foundation/FileSystem.h"

namespace orbelan {
namespace {

using StreamError = OutputFileStream::OutputStreamError;

// The outcome of a call that failed, with errno as the call left it: callers tell from it why (a file that
// is there already, or gone).
OutputFileStream::Outcome failure(StreamError (*error)(std::string), const std::filesystem::path& path) {
    const int cause = errno;
    OutputFileStream::Outcome outcome = platform::Unexpected(error(path.string()));
    errno = cause;
    return outcome;
}

}  // namespace

std::string OutputFileStream::OutputStreamError::description() const {
    const char* name = "invalidPath";
    switch (kind_) {
        case Kind::invalidPath: name = "invalidPath"; break;
        case Kind::unableToOpen: name = "unableToOpen"; break;
        case Kind::unableToWrite: name = "unableToWrite"; break;
        case Kind::unableToCreate: name = "unableToCreate"; break;
        case Kind::unableToClose: name = "unableToClose"; break;
    }
    return std::string(name) + "(\"" + path_ + "\")";
}

platform::Expected<std::unique_ptr<OutputFileStream>, OutputFileStream::OutputStreamError> OutputFileStream::make(
    std::filesystem::path fileURL) {
    if (fileURL.empty()) return platform::Unexpected(OutputStreamError::invalidPath(""));
    return std::unique_ptr<OutputFileStream>(new OutputFileStream(std::move(fileURL)));
}

OutputFileStream::~OutputFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

void OutputFileStream::adopt(int fd) {
    fd_ = fd;
    struct stat info {};
    size_ = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

OutputFileStream::Outcome OutputFileStream::create() {
    // O_EXCL makes "no file there yet" and the creation one step: an existing file is never touched.
    const int fd = ::open(fileURL_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return failure(&OutputStreamError::unableToCreate, fileURL_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    size_ = 0;  // made just now: empty
    return {};
}

OutputFileStream::Outcome OutputFileStream::open() {
    if (fd_ >= 0) return {};
    const int fd = ::open(fileURL_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return failure(&OutputStreamError::unableToOpen, fileURL_);
    adopt(fd);
    return {};
}

OutputFileStream::Outcome OutputFileStream::write(std::string_view bytes) {
    if (bytes.empty() || fd_ < 0) return {};
    if (const int error = platform::FileSystem::writeAll(fd_, bytes); error != 0) {
        // A short write would leave half an event (or a lone comma) behind: cut the file back.
        (void)platform::FileSystem::truncate(fd_, size_);
        errno = error;
        return failure(&OutputStreamError::unableToWrite, fileURL_);
    }
    size_ += bytes.size();
    return {};
}

bool OutputFileStream::tryLock() {
    if (fd_ < 0) return false;
    int result = 0;
    do {
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return false;
    // Whoever held the lock before may have deleted or moved the file meanwhile: a lock on a file no longer
    // at this path would take events nobody ever reads.
    if (!isAtItsPath()) {
        (void)::flock(fd_, LOCK_UN);
        return false;
    }
    adopt(fd_);
    return true;
}

void OutputFileStream::reloadSize() {
    if (fd_ >= 0) adopt(fd_);
}

bool OutputFileStream::isAtItsPath() const {
    struct stat held {};
    struct stat named {};
    return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::stat(fileURL_.c_str(), &named) == 0 &&
           held.st_ino == named.st_ino && held.st_dev == named.st_dev;
}

bool OutputFileStream::isLockedElsewhere(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int result = 0;
    do {
        result = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    const bool held = result != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // releases the probe's own lock
    return held;
}

bool OutputFileStream::setAttribute(const char* name, std::string_view value) {
    return fd_ >= 0 && ::fsetxattr(fd_, name, value.data(), value.size(), 0) == 0;
}

OutputFileStream::Outcome OutputFileStream::close() {
    if (fd_ < 0) return {};
    const int fd = fd_;
    fd_ = -1;
    const bool synced = platform::FileSystem::sync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed) return platform::Unexpected(OutputStreamError::unableToClose(fileURL_.string()));
    return {};
}

}  // namespace orbelan
