#include "orbelan/Storage/OutputFileStream.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <set>

#include "platform/foundation/FileSystem.h"
#include "platform/thread/Mutex.h"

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

// The files whose lock a stream of this process holds, by device and inode. A stream takes its lock and notes it, and
// lets it go and forgets it, under the mutex, under which a look at a file's lock also asks whose it is: there is no
// moment at which this process's own lock passes for another process's, whatever its other threads do. The inode
// cannot be reused while noted, for the locking descriptor keeps the file open.
struct LocksHere {
    platform::Mutex mutex;
    std::set<std::pair<std::uint64_t, std::uint64_t>> files GUARDED_BY(mutex);

    // Takes, lets go of or probes the lock of fd's file: only under the mutex, with files changed in the same step.
    int flock(int fd, int operation) REQUIRES(mutex) {
        int result = 0;
        do {
            result = ::flock(fd, operation);
        } while (result != 0 && errno == EINTR);
        return result;
    }
};

LocksHere& locksHere() {
    static auto* locks = new LocksHere();  // never destroyed: streams may close at exit
    return *locks;
}

std::pair<std::uint64_t, std::uint64_t> identity(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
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

OutputFileStream::~OutputFileStream() { closeDescriptor(); }

void OutputFileStream::unlock() {
    if (!locked_) return;
    auto& locks = locksHere();
    platform::MutexLock guard(locks.mutex);
    (void)locks.flock(fd_, LOCK_UN);
    locks.files.erase(lockedFile_);
    locked_ = false;
}

void OutputFileStream::closeDescriptor() {
    if (fd_ < 0) return;
    unlock();
    ::close(fd_);
    fd_ = -1;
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
    closeDescriptor();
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
    if (!locked_) {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) return false;
        auto& locks = locksHere();
        platform::MutexLock guard(locks.mutex);
        if (locks.flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
        lockedFile_ = identity(info);
        locks.files.insert(lockedFile_);
        locked_ = true;
    }
    // Whoever held the lock before may have deleted or moved the file meanwhile: a lock on a file no longer
    // at this path would take events nobody ever reads.
    if (!isAtItsPath()) {
        unlock();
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
    return lockHolder(path) != LockHolder::nobody;
}

OutputFileStream::LockHolder OutputFileStream::lockHolder(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LockHolder::nobody;
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    auto holder = LockHolder::nobody;
    {
        auto& locks = locksHere();
        platform::MutexLock guard(locks.mutex);
        if (locks.flock(fd, LOCK_SH | LOCK_NB) == 0) {
            // The probe's own lock goes before any stream of this process can try for the file.
            (void)locks.flock(fd, LOCK_UN);
        } else if (errno == EWOULDBLOCK) {
            holder =
                known && locks.files.contains(identity(info)) ? LockHolder::thisProcess : LockHolder::anotherProcess;
        }
    }
    ::close(fd);
    return holder;
}

bool OutputFileStream::setAttribute(const char* name, std::string_view value) {
    return fd_ >= 0 && ::fsetxattr(fd_, name, value.data(), value.size(), 0) == 0;
}

OutputFileStream::Outcome OutputFileStream::close() {
    if (fd_ < 0) return {};
    const bool synced = platform::FileSystem::sync(fd_) == 0;
    unlock();
    const int fd = std::exchange(fd_, -1);
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed) return platform::Unexpected(OutputStreamError::unableToClose(fileURL_.string()));
    return {};
}

}  // namespace orbelan
