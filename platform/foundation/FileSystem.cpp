/*
 * Wraps POSIX file calls so that failures come back as errno values or empty optionals, and lets a
 * process-wide fault plan slow them down or make them fail. The plan sits behind a mutex, with an
 * atomic flag beside it that tells whether it holds any fault. Operations open to faults test the
 * flag first and take the lock only when it is set. Writing spends the plan's byte budget and
 * truncating pays it back, so both change the shared plan, while the other operations work from a
 * copy of it.
 */
#include "platform/foundation/FileSystem.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "platform/foundation/Sandbox.h"
#include "platform/thread/Mutex.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace orbelan::platform {
namespace {

struct FaultState {
    Mutex lock;
    FileSystem::Faults faults GUARDED_BY(lock);
    // Read without the lock on every write: the common case has no faults at all.
    std::atomic<bool> any{false};
    std::atomic<std::uint64_t> listings{0};
};

FaultState& faultState() {
    static FaultState state;
    return state;
}

// Takes up to want bytes of the fault plan's budget; nothing to take gives 0.
std::size_t takeBudget(std::size_t want, bool& failWrites) {
    // Reading and reducing the budget under one lock keeps two writers from being granted the same
    // bytes. With 10 bytes left, a request for 16 gets 10 and the next one gets 0.
    auto& state = faultState();
    MutexLock guard(state.lock);
    failWrites = state.faults.failWrites;
    if (!state.faults.bytesLeft) return want;
    auto granted = static_cast<std::size_t>(std::min<std::uint64_t>(want, *state.faults.bytesLeft));
    *state.faults.bytesLeft -= granted;
    return granted;
}

int renameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // Only these two errors mean the call or its flag is unsupported; others, such as EEXIST, are
    // the real outcome and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // A file system without renameat2: link refuses an existing target just the same.
    if (::link(from, to) != 0) return errno;
    // Between the two calls the file has both names. If the old one cannot be removed, the new one
    // is taken back, so a failed move does not leave two names.
    if (::unlink(from) != 0) {
        // Saved first, because the unlink below may overwrite errno.
        const int error = errno;
        ::unlink(to);
        return error;
    }
    return 0;
}

}  // namespace

void FileSystem::setFaults(const Faults& faults) {
    auto& state = faultState();
    MutexLock guard(state.lock);
    state.faults = faults;
    // Stored under the lock so that flag and plan change together. A fault left out of this test
    // would go unnoticed when set alone; listErrorFrom is absent because it acts only along with
    // listError. A budget of 0 bytes counts as a fault, since the optional is tested for presence,
    // not value.
    state.any.store(faults.failWrites || faults.bytesLeft || faults.failRenames || faults.failReads ||
                        faults.readDelay.count() != 0 || faults.listDelay.count() != 0 ||
                        faults.attributeDelay.count() != 0 || faults.directoryError != 0 || faults.listError != 0 ||
                        faults.syncDelay.count() != 0,
                    std::memory_order_release);
}

FileSystem::Faults FileSystem::faults() {
    auto& state = faultState();
    MutexLock guard(state.lock);
    return state.faults;
}

std::filesystem::path FileSystem::documentsDirectory() { return std::filesystem::path(Sandbox::root()) / "Documents"; }

bool FileSystem::isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

int FileSystem::createDirectories(const std::filesystem::path& directory) {
    std::error_code error;
    // An existing directory succeeds even under an injected directoryError, since nothing has to
    // be made.
    if (std::filesystem::is_directory(directory, error)) return 0;
    if (faultState().any.load(std::memory_order_acquire)) {
        if (const int injected = faults().directoryError; injected != 0) return errno = injected;
    }
    // Create each missing level with 0700 so that nothing below the sandbox is readable by others.
    std::filesystem::path partial;
    // For "/a/b" this tries "/", "/a" and "/a/b" in turn; EEXIST is passed over, which also covers
    // a level that another thread has just made.
    for (const auto& part : directory) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    if (std::filesystem::is_directory(directory, error)) return 0;
    // A level that exists as something else than a directory.
    return errno = ENOTDIR;
}

int FileSystem::writeAll(int fd, std::string_view bytes) {
    const bool faulty = faultState().any.load(std::memory_order_acquire);
    while (!bytes.empty()) {
        std::size_t chunk = bytes.size();
        if (faulty) {
            bool failWrites = false;
            chunk = takeBudget(chunk, failWrites);
            if (failWrites) return EIO;
            // Reached once the budget is spent: what earlier rounds wrote stays in the file, as on
            // a real full disk.
            if (chunk == 0) return ENOSPC;
        }
        const ssize_t written = ::write(fd, bytes.data(), chunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Without this, a write that makes no progress would keep the loop going forever.
        if (written == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int FileSystem::truncate(int fd, std::uint64_t size) {
    struct stat info {};
    const bool faulty = faultState().any.load(std::memory_order_acquire);
    // The old size has to be taken before the cut, and only an active plan needs it.
    const bool sized = faulty && ::fstat(fd, &info) == 0;
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return errno;
    // The bytes cut off are room again, as on a full disk.
    if (sized && static_cast<std::uint64_t>(info.st_size) > size) {
        auto& state = faultState();
        MutexLock guard(state.lock);
        // Cutting a 100-byte file to 40 gives 60 bytes back; growing a file leaves the budget as
        // it is.
        if (state.faults.bytesLeft) *state.faults.bytesLeft += static_cast<std::uint64_t>(info.st_size) - size;
    }
    return 0;
}

int FileSystem::sync(int fd) {
    if (faultState().any.load(std::memory_order_acquire)) std::this_thread::sleep_for(faults().syncDelay);
    return ::fsync(fd) == 0 ? 0 : errno;
}

std::optional<std::string> FileSystem::readAll(int fd) {
    if (faultState().any.load(std::memory_order_acquire)) {
        const auto planned = faults();
        if (planned.failReads) {
            errno = EIO;
            return std::nullopt;
        }
        std::this_thread::sleep_for(planned.readDelay);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    // Reads at offset 0 without moving the descriptor's position. Fewer bytes than fstat reported,
    // as when the file shrinks in between, count as a failure, while an empty file gives an empty
    // string.
    if (::pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return std::nullopt;
    return text;
}

int FileSystem::listDirectory(const std::filesystem::path& directory,
                              FunctionRef<bool(const std::filesystem::path&)> each) {
    // The count before the increment is this listing's index: with listErrorFrom at 2, listings 0
    // and 1 work and the third fails.
    const auto begun = faultState().listings.fetch_add(1, std::memory_order_relaxed);
    const bool faulty = faultState().any.load(std::memory_order_acquire);
    if (faulty) {
        const auto plan = faults();
        if (plan.listError != 0 && begun >= plan.listErrorFrom) return errno = plan.listError;
    }
    std::error_code error;
    // An error in opening or advancing ends the loop and is returned below it.
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        if (faulty) std::this_thread::sleep_for(faults().listDelay);
        // A caller that stops early has what it wanted, so this is success.
        if (!each(it->path())) return 0;
    }
    return error.value();
}

std::uint64_t FileSystem::listingsBegun() { return faultState().listings.load(std::memory_order_relaxed); }

std::optional<std::string> FileSystem::attribute(const std::filesystem::path& file, const char* name) {
    if (faultState().any.load(std::memory_order_acquire)) std::this_thread::sleep_for(faults().attributeDelay);
    // The kit's attributes are short: a count in decimal.
    char value[64];
    // The value comes without a terminating NUL, so its length bounds the string; one longer than
    // the buffer fails with ERANGE and reads as nothing.
    const ssize_t length = ::getxattr(file.c_str(), name, value, sizeof value);
    if (length < 0) return std::nullopt;
    return std::string(value, static_cast<std::size_t>(length));
}

int FileSystem::moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (faultState().any.load(std::memory_order_acquire) && faults().failRenames) return EIO;
    return renameNoReplace(from.c_str(), to.c_str());
}

}  // namespace orbelan::platform
