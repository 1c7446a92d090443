#include "orbelan/Storage/Storage.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>

#include "orbelan/Core/InternalLog.h"
#include "orbelan/Storage/OutputFileStream.h"
#include "orbelan/Storage/StorageError.h"
#include "orbelan/Utils/Helpers.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/json/JsonWriter.h"
#include "platform/system/Console.h"
#include "platform/time/Clock.h"
#include "platform/time/ISO8601DateFormatter.h"

namespace orbelan {
namespace {

using platform::FileSystem;

constexpr std::string_view kOpeningText = "{ \"batch\": [";
constexpr std::string_view kClosingHead = "],\"sentAt\":\"";
constexpr std::string_view kKeyMiddle = "\",\"writeKey\":";  // the key value follows as a JSON string
constexpr std::string_view kNameSuffix = "-orbelan-events";
constexpr std::string_view kFinishedExtension = ".temp";
constexpr std::size_t kKeptEventBytes = 64 * 1024;  // the event buffer's largest size kept between events
// The extended attribute that holds a finished batch file's count of events, in decimal: counting what stays on
// disk reads no file. It rides with the file through renames, and neither the file's bytes (what the collector
// receives) nor its name change; a file without it (finished by an earlier version, or on a file system that
// keeps no attributes) is counted by reading it.
constexpr const char* kEventsAttribute = "user.orbelan.events";

// The write key names the batch-file directory and, behind the prefix, the suite.
static_assert(Storage::maxWriteKeyLength <= NAME_MAX &&
              Storage::maxWriteKeyLength + Storage::suiteNamePrefix.size() == platform::UserDefaults::maxNameLength);

// The index of a batch-file name ("12-orbelan-events", with or without ".temp"), or nothing.
std::optional<std::int64_t> indexOfName(std::string_view name) {
    if (name.ends_with(kFinishedExtension)) name.remove_suffix(kFinishedExtension.size());
    if (!name.ends_with(kNameSuffix)) return std::nullopt;
    name.remove_suffix(kNameSuffix.size());
    std::int64_t index = 0;
    const auto result = std::from_chars(name.data(), name.data() + name.size(), index);
    if (result.ec != std::errc() || result.ptr != name.data() + name.size() || name.empty()) return std::nullopt;
    return index;
}

std::filesystem::path finishedName(const std::filesystem::path& file) {
    return std::filesystem::path(file.string() + std::string(kFinishedExtension));
}

// The length of the longest beginning of an unfinished batch file that holds the opening text and whole
// events only: a run killed in the middle of a write can leave half an event, or a comma without its event,
// at the end. Nothing when the text is not a batch file's. Counts the whole events into events when given.
std::optional<std::size_t> wholeEventsLength(std::string_view text, std::size_t* events = nullptr) {
    if (text.size() < kOpeningText.size()) {
        if (!kOpeningText.starts_with(text)) return std::nullopt;
        return 0;
    }
    if (!text.starts_with(kOpeningText)) return std::nullopt;
    std::size_t whole = kOpeningText.size();
    for (std::size_t at = whole; at < text.size();) {
        if (at > kOpeningText.size() && text[at++] != ',') break;
        // Events are compact JSON objects: the one starting here is whole once its braces balance.
        if (at >= text.size() || text[at] != '{') break;
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        std::size_t end = 0;
        for (std::size_t i = at; i < text.size() && end == 0; ++i) {
            const char c = text[i];
            if (inString) {
                if (escaped) {
                    escaped = false;
                } else if (c == '\\') {
                    escaped = true;
                } else if (c == '"') {
                    inString = false;
                }
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                end = i + 1;
            }
        }
        if (end == 0) break;
        whole = at = end;
        if (events) ++*events;
    }
    return whole;
}

// Cuts an unfinished batch file left by an earlier run back to its whole events (see wholeEventsLength); gives
// how many it holds, or nothing when it cannot be read or is no batch file.
std::optional<std::uint64_t> cutToWholeEvents(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const auto text = FileSystem::readAll(fd);
    std::size_t events = 0;
    const auto whole = text ? wholeEventsLength(*text, &events) : std::nullopt;
    if (whole && *whole < text->size() && FileSystem::truncate(fd, *whole) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    if (!whole) return std::nullopt;
    return events;
}

std::string closingTailOf(const std::string& writeKey) {
    std::string tail(kKeyMiddle);
    platform::appendJsonString(tail, writeKey + platformTag());
    tail += '}';
    return tail;
}

// Tells the host, at error level, on its diagnostics channel and in the same words through the internal log
// (and so the system log). A caller names the batch-file folder by its parent and a mask: the key itself is
// never printed.
void tellHost(const std::string& text, std::string_view function, std::int64_t line) {
    const std::string said = "[OrbelanUniversalSDK] " + text;
    platform::Console::writeLine(said, platform::Console::Level::error);
    InternalLog::write(said, LogFilterKind::error, function, line);
}

std::string shownFolder(const std::filesystem::path& eventsDirectory) {
    return (eventsDirectory.parent_path() / "<writeKey>").string();
}

// The user-defaults suite of writeKey; nothing when the platform refuses it.
std::shared_ptr<platform::UserDefaults> suiteOf(const std::string& writeKey) {
    auto suite = platform::UserDefaults::suite(std::string(Storage::suiteNamePrefix) + writeKey);
    if (!suite) return nullptr;
    return std::move(suite).value();
}

// How often a claim tries a file's lock that nobody keeps (see Storage::claim).
constexpr int kClaimAttempts = 3;

}  // namespace

std::string_view Storage::entryKey(Constants key) {
    switch (key) {
        case Constants::userId: return "orbelan.userId";
        case Constants::traits: return "orbelan.traits";
        case Constants::anonymousId: return "orbelan.anonymousId";
        case Constants::settings: return "orbelan.settings";
        case Constants::events: return "orbelan.events";
    }
    return "";
}

std::optional<std::size_t> Storage::keptEventCount(const std::filesystem::path& file) {
    const auto kept = FileSystem::attribute(file, kEventsAttribute);
    if (!kept || kept->empty()) return std::nullopt;
    std::size_t counted = 0;
    const char* end = kept->data() + kept->size();
    if (std::from_chars(kept->data(), end, counted).ptr == end) return counted;
    return std::nullopt;
}

std::optional<std::size_t> Storage::eventCount(const std::filesystem::path& file) {
    if (const auto kept = keptEventCount(file)) return kept;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const auto text = FileSystem::readAll(fd);
    ::close(fd);
    std::size_t events = 0;
    if (!text || !wholeEventsLength(*text, &events)) return std::nullopt;
    return events;
}

Storage::Storage(std::string writeKey, bool plainWriteKey, ErrorReporter reporter)
    : writeKey_(std::move(writeKey)),
      eventsDirectory_(plainWriteKey ? FileSystem::documentsDirectory() / "orbelan" / writeKey_
                                     : std::filesystem::path()),
      closingTail_(closingTailOf(writeKey_)),
      userDefaults_(plainWriteKey ? suiteOf(writeKey_) : nullptr),
      syncQueue_(platform::DispatchQueue::make("sync.storage.orbelan.com")),
      reporter_(std::move(reporter)),
      diskQueue_(platform::DispatchQueue::make("disk.storage.orbelan.com")),
      disk_(std::make_shared<DiskWork>()) {}

Storage::~Storage() { synchronizePending(); }

bool Storage::isUsableWriteKey(std::string_view writeKey) {
    return writeKey.size() <= maxWriteKeyLength && FileSystem::isPlainFileName(writeKey);
}

std::shared_ptr<Storage> Storage::make(std::string writeKey, ErrorReporter reporter) {
    // The write key becomes a directory name and part of the suite's file name: one that could leave
    // Documents/orbelan, or that is too long for a file name, is refused.
    const bool plain = isUsableWriteKey(writeKey);
    std::shared_ptr<Storage> storage(new Storage(std::move(writeKey), plain, std::move(reporter)));
    if (!plain) {
        storage->report(
            AnyError(StorageError::invalid("the write key cannot name a directory; nothing is stored for it")));
    }
    return storage;
}

void Storage::setErrorReporter(ErrorReporter reporter) {
    platform::MutexLock guard(lock_);
    reporter_ = std::move(reporter);
}

void Storage::setOnFinish(std::function<void(const std::filesystem::path&)> onFinish) {
    syncQueue_->sync([&] {
        assertOnSyncQueue();
        onFinish_ = std::move(onFinish);
    });
}

void Storage::report(const AnyError& error, bool logged) const {
    ErrorReporter reporter;
    {
        platform::MutexLock guard(lock_);
        reporter = reporter_;
    }
    if (reporter) reporter(error, logged);
}

// ---- the suite ----

void Storage::setValue(Constants key, std::optional<std::string> text, bool isData) {
    if (!userDefaults_) return;
    suiteChanged_ = true;
    if (!text) {
        userDefaults_->remove(entryKey(key));
    } else if (isData) {
        userDefaults_->set(entryKey(key),
                           platform::UserDefaults::Value(platform::UserDefaults::Data{std::move(*text)}));
    } else {
        userDefaults_->set(entryKey(key), platform::UserDefaults::Value(std::move(*text)));
    }
}

std::optional<std::string> Storage::readEntry(Constants key, bool isData) const {
    std::optional<std::string> value;
    syncQueue_->sync([&] {
        if (key == Constants::events || !userDefaults_) return;
        value = isData ? userDefaults_->data(entryKey(key)) : userDefaults_->string(entryKey(key));
    });
    return value;
}

void Storage::runBlock(platform::FunctionRef<void()> block, Sync sync) {
    bool handedOver = false;
    bool schedule = false;
    bool syncNow = sync == Sync::now;
    std::vector<std::unique_ptr<OutputFileStream>> released;
    const auto body = [&] {
        assertOnSyncQueue();
        block();
        const bool changed = std::exchange(suiteChanged_, false);
        if (finished_.empty() && !changed) return;
        // Handed over inside the block, so that the drains see the files and the index changes in the order
        // the blocks made them.
        DiskWork& disk = *disk_;
        platform::MutexLock guard(disk.pendingLock);
        for (auto& file : finished_) disk.files.push_back(std::move(file));
        finished_.clear();
        // A disk slower than the files come: the oldest waiting ones give up their descriptors (closed below,
        // outside the lock, without waiting for the disk) and are synchronised by path.
        for (std::size_t i = 0; i + maxPendingFiles < disk.files.size(); ++i) {
            if (disk.files[i].stream) released.push_back(std::move(disk.files[i].stream));
        }
        disk.suite = disk.suite || changed;
        handedOver = true;
        // While a shutdown holds events back, the disk queue's thread may be stopped: the caller waits instead.
        syncNow = syncNow || (sync == Sync::deferred && holdingBack_);
        schedule = !syncNow && sync == Sync::deferred && !std::exchange(disk.drainScheduled, true);
    };
    // Handed to the queue through one pointer, which the task keeps without an allocation per event.
    syncQueue_->sync([run = &body] { (*run)(); });
    released.clear();
    if (!handedOver) return;
    // The slow part of finishing, synchronising the files' data and then the suite's, runs after the
    // block: other callers of the storage do not wait for the disk meanwhile.
    if (syncNow) {
        synchronizePending();
        return;
    }
    if (!schedule) return;
    diskQueue_->async([disk = disk_, suite = userDefaults_, weak = weak_from_this()] {
        const auto errors = drain(*disk, suite.get());
        if (errors.empty()) return;
        if (auto self = weak.lock()) {
            for (const auto& error : errors) self->report(error);
        }
    });
}

void Storage::synchronizePending() {
    for (const auto& error : drain(*disk_, userDefaults_.get())) report(error);
}

std::vector<AnyError> Storage::drain(DiskWork& disk, platform::UserDefaults* suite) {
    std::vector<AnyError> errors;
    platform::MutexLock drain(disk.drainLock);
    std::vector<PendingFile> files;
    bool saveSuite = false;
    {
        platform::MutexLock guard(disk.pendingLock);
        files = std::move(disk.files);
        disk.files.clear();
        saveSuite = std::exchange(disk.suite, false);
        disk.drainScheduled = false;
    }
    for (auto& file : files) {
        if (!file.stream) {
            // Waiting by path: a file that is gone (uploaded and deleted already) needs nothing any more.
            auto reopened = OutputFileStream::make(file.path);
            if (!reopened || !reopened.value()->open()) continue;
            file.stream = std::move(reopened).value();
        }
        if (auto closed = file.stream->close(); !closed) errors.emplace_back(closed.error());
    }
    // The suite file is written only when a value changed, so that a stream of events costs no suite write.
    if (!saveSuite || suite == nullptr) return errors;
    if (auto saved = suite->synchronize(); !saved) {
        errors.emplace_back(StorageError::unableToWrite(saved.error()));
    }
    return errors;
}

void Storage::write(Constants key, const std::optional<std::string>& value) { writeText(key, value, Sync::now); }

void Storage::writeSavedLater(Constants key, const std::optional<std::string>& value) {
    writeText(key, value, Sync::deferred);
}

void Storage::writeText(Constants key, const std::optional<std::string>& value, Sync sync) {
    runBlock(
        [&] {
            assertOnSyncQueue();
            if (key != Constants::events) setValue(key, value, false);
        },
        sync);
}

void Storage::write(Constants key, const std::optional<JSON>& value) {
    runBlock([&] {
        assertOnSyncQueue();
        if (key != Constants::events) setValue(key, value ? std::optional(value->toString()) : std::nullopt, true);
    });
}

void Storage::write(Constants key, const Settings& value) {
    runBlock([&] {
        assertOnSyncQueue();
        if (key != Constants::events) setValue(key, value.encode(), true);
    });
}

void Storage::writeEvent(Constants key, EventText event) {
    runBlock(
        [&] {
            assertOnSyncQueue();
            if (key != Constants::events || eventsDirectory_.empty()) return;
            // A folder that cannot be listed is tried again by the next flush, not by every event.
            if (!listingFailing_) adoptEarlierFiles();
            storeEvent(currentFile(), event);
        },
        Sync::deferred);
}

template <>
std::optional<std::string> Storage::read<std::string>(Constants key) const {
    return readEntry(key, false);
}

template <>
std::optional<JSON> Storage::read<JSON>(Constants key) const {
    auto data = readEntry(key, true);
    if (!data) return std::nullopt;
    auto decoded = platform::json::decodeText<JSON>(*data);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

template <>
std::optional<Settings> Storage::read<Settings>(Constants key) const {
    auto data = readEntry(key, true);
    if (!data) return std::nullopt;
    auto decoded = Settings::decode(*data);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

std::optional<Storage::EventFiles> Storage::readEventFiles(Constants key) {
    if (key != Constants::events) return std::nullopt;
    EventFileListing listing;
    runBlock([&] {
        assertOnSyncQueue();
        listing.files = eventFiles(false, std::chrono::steady_clock::time_point::max(), &listing);
    });
    if (listing.error != 0) return std::nullopt;
    return std::move(listing.files);
}

std::optional<Storage::EventFileListing> Storage::readEventFiles(Constants key,
                                                                 std::chrono::steady_clock::time_point until) {
    if (key != Constants::events) return std::nullopt;
    EventFileListing listing;
    runBlock(
        [&] {
            assertOnSyncQueue();
            listing.files = eventFiles(false, until, &listing);
        },
        Sync::later);
    return listing;
}

void Storage::learnEventFiles(Constants key, std::chrono::steady_clock::time_point until) {
    if (key != Constants::events) return;
    runBlock([&] {
        assertOnSyncQueue();
        if (eventsDirectory_.empty()) return;
        // Listed even when an earlier listing saw every file: another process of the key may have finished files
        // since, or be filling one now, which only a listing sees.
        if (adoptEarlierFiles(until)) (void)listDirectory(until);
    });
}

void Storage::countEventFiles(std::chrono::steady_clock::time_point until, const std::function<bool()>& enough) {
    // Off the storage's queue: uploads' completions, which delete files through it, do not wait for the disk here.
    for (const auto& name : ledger_.uncounted()) {
        if (std::chrono::steady_clock::now() >= until || (enough && enough())) return;
        const auto file = eventsDirectory_ / name;
        if (const auto events = eventCount(file)) {
            ledger_.learnCount(name, *events);
            continue;
        }
        // Sent and deleted by another storage of the key meanwhile, it no longer stays.
        std::error_code error;
        if (!std::filesystem::exists(file, error) && !error) {
            ledger_.removed(name);
        } else {
            ledger_.unreadable(name);
        }
    }
}

void Storage::learnFilesHeldElsewhere(std::chrono::steady_clock::time_point until) {
    // Off the storage's queue, as countEventFiles: a probe of each file's lock, which nothing holds long.
    for (const auto& name : ledger_.names()) {
        if (std::chrono::steady_clock::now() >= until) return;
        const auto file = eventsDirectory_ / name;
        const auto holder = OutputFileStream::lockHolder(file);
        std::error_code error;
        if (holder == OutputFileStream::LockHolder::nobody && !std::filesystem::exists(file, error) && !error) {
            ledger_.removed(name);  // sent and deleted by another storage of the key meanwhile
            continue;
        }
        // A lock this process holds (a claim for an upload, a file just finished and not yet synchronised, by any
        // storage of the process) is its own. A file seen held by another process stays that process's until this one
        // claims it: between its writer and its claim the other process holds no lock on a file it is about to send.
        if (holder == OutputFileStream::LockHolder::anotherProcess) ledger_.heldElsewhere(name, true);
    }
}

void Storage::finishEventFile(Constants key) {
    if (key != Constants::events) return;
    runBlock([&] {
        assertOnSyncQueue();
        if (!eventsDirectory_.empty()) finish(eventsFileURL(index()));
    });
}

void Storage::synchronize() { synchronizePending(); }

void Storage::holdBackLaterEvents(Constants key) {
    if (key != Constants::events) return;
    runBlock([&] {
        assertOnSyncQueue();
        if (eventsDirectory_.empty() || holdingBack_) return;
        finish(eventsFileURL(index()));
        holdingBack_ = true;
        ledger_.holdBack(true);
    });
}

void Storage::endHoldingBack() {
    syncQueue_->sync([&] {
        assertOnSyncQueue();
        holdingBack_ = false;
        ledger_.holdBack(false);
    });
}

std::optional<Storage::EventFiles> Storage::claimEventFiles(Constants key, std::size_t limit,
                                                            std::chrono::steady_clock::time_point until,
                                                            int* listingError) {
    if (key != Constants::events) return std::nullopt;
    // Finished (and listed, when needed) in a block of its own, whose end synchronises and closes the files
    // it finished: a file is claimed only once its writer has let go of it.
    EventFileListing listing;
    runBlock([&] {
        assertOnSyncQueue();
        if (eventsDirectory_.empty()) return;
        // One listing a flush at most: one that failed here is not made again at once.
        if (!adoptEarlierFiles(until)) {
            listing.error = ledger_.tally().listingError;
            finish(eventsFileURL(index()));
        } else if (listed_ && finishedNames_.size() >= claims_.size() + limit) {
            finish(eventsFileURL(index()));
        } else {
            (void)listDirectory(until, &listing);
        }
    });
    if (listingError) *listingError = listing.error;
    EventFiles files;
    syncQueue_->sync([&] {
        assertOnSyncQueue();
        for (auto name = finishedNames_.begin(); name != finishedNames_.end() && files.size() < limit;) {
            if (claims_.contains(*name) || ledger_.isHeldBack(*name)) {
                ++name;
                continue;
            }
            auto path = eventsDirectory_ / *name;
            bool heldByAnotherProcess = false;
            auto held = claim(path, &heldByAnotherProcess);
            std::error_code error;
            if (!held && !std::filesystem::exists(path, error) && !error) {
                ledger_.removed(*name);
                name = finishedNames_.erase(name);  // sent and deleted by another storage of the key
                continue;
            }
            // Held by another process of the key, the file is its to send; claimed here, this process's.
            if (held || heldByAnotherProcess) ledger_.heldElsewhere(*name, !held);
            if (held) {
                claims_.emplace(*name, std::move(held));
                files.push_back(std::move(path));
            }
            ++name;
        }
    });
    return files;
}

void Storage::remove(const std::filesystem::path& file) {
    syncQueue_->sync([&] {
        assertOnSyncQueue();
        const auto name = file.filename().string();
        Claim held;
        if (file.parent_path() == eventsDirectory_) {
            if (auto claimed = claims_.extract(name)) held = std::move(claimed.mapped());
        }
        if (!held) held = claim(file);
        // Deleted while locked and only when its name still names it: another storage of the key may have
        // taken the name for a new file since, and that one was never sent.
        if (!held || !held->isAtItsPath() || ::unlink(file.c_str()) != 0) return;
        if (file.parent_path() != eventsDirectory_) return;
        finishedNames_.erase(name);
        ledger_.removed(name);
    });
}

void Storage::release(const std::filesystem::path& file) {
    syncQueue_->sync([&] {
        assertOnSyncQueue();
        if (file.parent_path() == eventsDirectory_) claims_.erase(file.filename().string());
    });
}

// ---- the batch files (all on syncQueue_) ----

std::int64_t Storage::index() const { return index_; }

std::filesystem::path Storage::eventsFileURL(std::int64_t index) const {
    return eventsDirectory_ / (std::to_string(index) + std::string(kNameSuffix));
}

const std::filesystem::path& Storage::currentFile() {
    if (currentFileIndex_ != index()) {
        currentFile_ = eventsFileURL(index());
        currentFileIndex_ = index();
    }
    return currentFile_;
}

bool Storage::hasClosingText(const std::filesystem::path& file) const {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    std::string tail(closingTail_.size(), '\0');
    const bool read = ::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) >= tail.size() &&
                      ::pread(fd, tail.data(), tail.size(), info.st_size - static_cast<off_t>(tail.size())) ==
                          static_cast<ssize_t>(tail.size());
    ::close(fd);
    return read && tail == closingTail_;
}

std::optional<std::filesystem::path> Storage::moveToFinishedName(const std::filesystem::path& file) const {
    auto target = finishedName(file);
    int error = FileSystem::moveNoReplace(file, target);
    // A finished file of that name exists already (a run that stopped before saving the index): the file
    // goes to the first index whose names are both free, and nothing is ever replaced.
    for (std::int64_t next = index() + 1; error == EEXIST; ++next) {
        const auto candidate = eventsFileURL(next);
        std::error_code ignored;
        if (std::filesystem::exists(candidate, ignored)) continue;
        target = finishedName(candidate);
        error = FileSystem::moveNoReplace(file, target);
    }
    if (error != 0) return std::nullopt;
    return target;
}

bool Storage::start(const std::filesystem::path& file) {
    auto made = OutputFileStream::make(file);
    if (!made) {
        report(AnyError(made.error()));
        return false;
    }
    outputStream_ = std::move(made).value();
    // The directory is made once; only when creating the file fails is it checked (and made) again. When the
    // directory cannot be made, its own failure is the cause (a read-only file system), not the file's.
    int directoryError = 0;
    if (!directoryMade_) {
        directoryError = FileSystem::createDirectories(eventsDirectory_);
        directoryMade_ = directoryError == 0;
    }
    auto created = outputStream_->create();
    int cause = created ? 0 : errno;
    // Another storage of the key made the file first: it is theirs, even when gone again by now (finished or
    // deleted as a leftover).
    bool taken = cause == EEXIST;
    if (!created && !taken && directoryMade_) {
        directoryError = FileSystem::createDirectories(eventsDirectory_);
        directoryMade_ = directoryError == 0;
        created = outputStream_->create();
        cause = created ? 0 : errno;
        taken = cause == EEXIST;
    }
    if (taken) {
        outputStream_.reset();
        busy_ = true;
        return false;
    }
    if (!created) {
        writeFailed(AnyError(created.error()), directoryError != 0 ? directoryError : cause);
        outputStream_.reset();
        return false;
    }
    outputStream_->setEvents(0);
    // Another storage of the key may have opened the new file between its creation and here: it is theirs.
    if (!outputStream_->tryLock()) {
        outputStream_.reset();
        busy_ = true;
        return false;
    }
    // The opening text goes out with the first event, in its write (see storeEvent).
    return true;
}

bool Storage::open(const std::filesystem::path& file) {
    outputStream_ = reopen(file);
    return outputStream_ != nullptr;
}

std::unique_ptr<OutputFileStream> Storage::reopen(const std::filesystem::path& file) {
    auto made = OutputFileStream::make(file);
    if (!made) {
        report(AnyError(made.error()));
        return nullptr;
    }
    auto stream = std::move(made).value();
    if (auto opened = stream->open(); !opened) {
        // Seen a moment ago, and finished or deleted since by another storage of the key: theirs, and no failure.
        const int cause = errno;
        if (cause == ENOENT) {
            busy_ = true;
            return nullptr;
        }
        writeFailed(AnyError(opened.error()), cause);
        return nullptr;
    }
    // A file another storage of the key is filling (in this process or another) is never touched.
    if (!stream->tryLock()) {
        busy_ = true;
        return nullptr;
    }
    // Nothing else writes the file now: what a killed run left half-written at its end goes first, and the
    // events that stay are counted from here on.
    stream->setEvents(cutToWholeEvents(file));
    // Not locked again: flock may let go of the lock while it converts it, and a prober could then take it.
    stream->reloadSize();
    // A file whose opening text never made it (a crash right after creating it) gets it now. Writing it stores
    // no event, so it does not end a run of failing writes.
    if (stream->size() == 0) {
        if (auto written = stream->write(kOpeningText); !written) {
            const int cause = errno;
            writeFailed(AnyError(written.error()), cause);
        }
    }
    return stream;
}

void Storage::writeFailed(const AnyError& error, int cause) {
    writeError_ = cause;
    if (!std::exchange(writesFailing_, true)) {
        lostEvents_ = 0;
        tellHost("Events cannot be written to " + shownFolder(eventsDirectory_) + ": " +
                     std::generic_category().message(cause) + ". Events are lost until writing works again.",
                 "writeFailed", __LINE__);
    }
    report(error, false);
}

void Storage::writeWorked() {
    if (!std::exchange(writesFailing_, false)) return;
    const std::uint64_t lost = std::exchange(lostEvents_, 0);
    tellHost("Events are written to " + shownFolder(eventsDirectory_) + " again; " +
                 (lost == 1 ? std::string("1 event was lost") : std::to_string(lost) + " events were lost") +
                 " meanwhile.",
             "writeWorked", __LINE__);
}

void Storage::listingFailed(int cause) {
    ledger_.listingFailed(cause);
    // A folder that takes no writes either has been told of already, with the same cause.
    if (std::exchange(listingFailing_, true) || writesFailing_) return;
    tellHost("The batch files in " + shownFolder(eventsDirectory_) +
                 " cannot be listed: " + std::generic_category().message(cause) +
                 ". Files of earlier runs wait until a later flush lists them.",
             "listingFailed", __LINE__);
}

void Storage::advanceIndex() { raiseIndex(index() + 1); }

void Storage::raiseIndex(std::int64_t next) {
    if (!userDefaults_ || next <= index_) return;
    index_ = next;
    userDefaults_->set(entryKey(Constants::events), platform::UserDefaults::Value(next));
    suiteChanged_ = true;
}

bool Storage::adoptEarlierFiles(std::chrono::steady_clock::time_point until) {
    if (checkedEarlierFiles_ || eventsDirectory_.empty()) return true;
    // From here on the index lives in memory, and the suite is only told of its changes: an event does not
    // wait for the suite's lock, which a save of the suite may hold.
    if (userDefaults_ && !adoptedIndex_) index_ = userDefaults_->integer(entryKey(Constants::events)).value_or(0);
    adoptedIndex_ = true;
    // The index is saved after the files it describes, so a run killed in between leaves it behind them:
    // it moves past every finished file, and onto a file still being filled, so nothing is written twice.
    std::int64_t next = index();
    bool whole = true;
    const int failed = FileSystem::listDirectory(eventsDirectory_, [&](const std::filesystem::path& path) {
        assertOnSyncQueue();
        if (std::chrono::steady_clock::now() >= until) return whole = false;
        const auto fileIndex = indexOfName(path.filename().string());
        if (!fileIndex) return true;
        const bool finished = path.extension() == kFinishedExtension || hasClosingText(path);
        next = std::max(next, finished ? *fileIndex + 1 : *fileIndex);
        return true;
    });
    // Moving the index on is safe whatever the listing missed; a listing cut short, or one that failed, is made again
    // next time. A directory not made yet, or that cannot be, holds no earlier files.
    raiseIndex(next);
    const bool listed = failed == 0 || failed == ENOENT || failed == ENOTDIR;
    checkedEarlierFiles_ = whole && listed;
    if (!listed) {
        listingFailed(failed);
    } else {
        listingFailing_ = false;  // a later failure is a new run, told again
    }
    return listed;
}

std::filesystem::path Storage::acquire(std::filesystem::path file) {
    outputStream_.reset();
    for (;;) {
        std::error_code ignored;
        busy_ = false;
        if (!std::filesystem::exists(file, ignored)) {
            if (start(file) || !busy_) return file;
        } else if (!hasClosingText(file)) {
            if (open(file) || !busy_) return file;
        } else if (OutputFileStream::isLockedElsewhere(file)) {
            // Sealed by the storage filling it, which moves it on itself.
        } else if (!moveToFinishedName(file)) {
            // Finished by a run that stopped before renaming it: it moves on and is never appended to.
            report(AnyError(StorageError::unableToRename(file.string())));
        }
        if (!userDefaults_) return file;  // without a suite the index cannot move: no writer, event dropped
        advanceIndex();
        file = eventsFileURL(index());
    }
}

void Storage::storeEvent(const std::filesystem::path& requested, EventText event) {
    // Encoded first, behind its comma in the one buffer kept for it: an event that cannot be written as JSON
    // is reported and leaves the file alone.
    eventBytes_.assign(1, ',');
    if (auto encoded = event(eventBytes_); !encoded) {
        report(AnyError(StorageError::unableToSerialize(AnyError(encoded.error()))));
        return;
    }
    // The file being filled is compared by its text: the usual case costs no path made or taken apart.
    std::optional<std::filesystem::path> acquired;
    if (!outputStream_ || outputStream_->fileURL().native() != requested.native()) acquired = acquire(requested);
    if (outputStream_ && outputStream_->size() >= maxFileSize) {
        finish(acquired.value_or(requested));
        if (!outputStream_) acquired = acquire(eventsFileURL(index()));
    }
    if (!outputStream_) {
        // The host was told when writing began to fail; the event only counts.
        if (writesFailing_) {
            ++lostEvents_;
            ledger_.lostEvent(writeError_);
            return;
        }
        InternalLog::write("Storage: Output stream is nil for file://" + acquired.value_or(requested).string(),
                           LogFilterKind::error, "storeEvent(toFile:event:)", 259);
        ledger_.lostEvent(0);
        return;
    }
    // The comma and the event go out in one write, which the stream cuts back when it fails: the file
    // never holds a comma without its event. A file holding only its opening text takes no comma, and a
    // new, empty one takes its opening text in the same write.
    const bool first = outputStream_->size() <= kOpeningText.size();
    auto bytes = std::string_view(eventBytes_).substr(first ? 1 : 0);
    std::string opened;
    if (outputStream_->size() == 0) {
        opened.reserve(kOpeningText.size() + bytes.size());
        opened.append(kOpeningText).append(bytes);
        bytes = opened;
    }
    if (auto written = outputStream_->write(bytes); !written) {
        const int cause = errno;
        writeFailed(AnyError(written.error()), cause);
        ++lostEvents_;
        ledger_.lostEvent(cause);
    } else {
        outputStream_->countEvent();
        ledger_.filling(outputStream_->events());
        writeWorked();
    }
    // A rare huge event does not keep its memory for the rest of the run.
    if (eventBytes_.capacity() > kKeptEventBytes) std::string().swap(eventBytes_);
}

void Storage::finish(const std::filesystem::path& file) {
    if (!outputStream_) return;
    const auto sealed = seal(outputStream_, file);
    // Its closing text written, the file is filled no more, though it may not have moved to its finished name: the
    // ledger counts it among the finished files, under the name it has, and a listing that no longer finds it (its
    // folder deleted) leaves nothing of it counted.
    if (!outputStream_) ledger_.filling(0);
    if (!sealed) return;
    if (holdingBack_) ledger_.heldBack(sealed->filename().string());
    advanceIndex();
}

std::optional<std::filesystem::path> Storage::seal(std::unique_ptr<OutputFileStream>& stream,
                                                   const std::filesystem::path& file) {
    // A file whose first event could not be written is still empty: it is finished as an empty batch.
    std::string closing(stream->size() == 0 ? kOpeningText : std::string_view());
    closing += kClosingHead;
    closing += sharedTimestampFormatter().string(platform::Clock::wallNow());
    closing += closingTail_;
    if (auto written = stream->write(closing); !written) {
        // Renaming a file without its closing text would upload a broken document: it stays unfinished,
        // and the next listing or event tries again.
        const int cause = errno;
        writeFailed(AnyError(written.error()), cause);
        return std::nullopt;
    }
    // Writing the closing text stores no event: on a full disk it may fit where events do not, so it does not
    // end a run of failing writes. The count goes with the file, for counting it without reading it; where it
    // cannot be kept, counting reads the file.
    if (const auto events = stream->events()) {
        (void)stream->setAttribute(kEventsAttribute, std::to_string(*events));
    }
    const auto moved = moveToFinishedName(file);
    // Under its unfinished name when it could not move: the next listing moves it on, and it stays all the same.
    ledger_.finished(moved.value_or(file).filename().string(), stream->events());
    if (moved) {
        finishedNames_.insert(moved->filename().string());
    } else {
        report(AnyError(StorageError::unableToRename(file.string())));
    }
    // Synchronised and closed once the storage call's block has ended (see runBlock).
    finished_.push_back(PendingFile{std::move(stream), moved.value_or(file)});
    if (onFinish_) onFinish_(moved.value_or(finishedName(file)));
    return moved;
}

std::optional<std::filesystem::path> Storage::finishLeftover(const std::filesystem::path& file) {
    auto stream = reopen(file);
    if (!stream) return std::nullopt;
    if (stream->size() <= kOpeningText.size()) {
        // Not one whole event made it to the file: there is nothing to send. It goes while still locked, so
        // that no other storage of the key can have started filling it in between.
        (void)::unlink(file.c_str());
        stream.reset();
        return std::nullopt;
    }
    return seal(stream, file);
}

Storage::EventFiles Storage::eventFiles(bool includeUnfinished, std::chrono::steady_clock::time_point until,
                                        EventFileListing* listing) {
    EventFiles files;
    if (eventsDirectory_.empty()) return files;
    adoptEarlierFiles(until);
    auto unfinished = listDirectory(until, listing);
    // A listing that failed leaves the files known before: they stay, as far as anyone can tell.
    for (const auto& name : finishedNames_) files.push_back(eventsDirectory_ / name);
    if (!unfinished || !includeUnfinished || unfinished->empty()) return files;
    files.insert(files.end(), unfinished->begin(), unfinished->end());
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

std::optional<Storage::EventFiles> Storage::listDirectory(std::chrono::steady_clock::time_point until,
                                                          EventFileListing* listing) {
    finish(eventsFileURL(index()));
    std::vector<std::filesystem::path> entries;
    bool listedAll = true;
    const auto inTime = [&] { return listedAll = listedAll && std::chrono::steady_clock::now() < until; };
    const int failed = FileSystem::listDirectory(eventsDirectory_, [&](const std::filesystem::path& path) {
        if (!inTime()) return false;
        entries.push_back(path);
        return true;
    });
    // A directory not made yet, or that cannot be (a regular file on its path), holds no batch file; any other failure
    // tells nothing of what the directory holds.
    if (failed != 0 && failed != ENOENT && failed != ENOTDIR) {
        listingFailed(failed);
        if (listing) {
            listing->whole = false;
            listing->error = failed;
        }
        return std::nullopt;
    }
    listingFailing_ = false;
    finishedNames_.clear();
    // What the ledger learns: each finished file's count, looked up (in its attribute, else by reading it) only for a
    // file it has not counted yet; and the files other storages of the key are filling.
    std::map<std::string, BatchLedger::Count> counted;
    std::vector<std::string> unreadable;
    std::uint64_t filledElsewhere = 0;
    // A file is claimed for an upload only under its finished name.
    const auto found = [&](const std::filesystem::path& file, bool claimable = true) REQUIRES(syncRole_) {
        auto name = file.filename().string();
        BatchLedger::Count events;
        // A listing against a deadline (a shutdown's) leaves the counts to countEventFiles, which runs while the
        // uploads do rather than before them.
        if (!ledger_.knowsCount(name) && until == std::chrono::steady_clock::time_point::max()) {
            const auto count = eventCount(file);
            if (count) {
                events = *count;
            } else {
                unreadable.push_back(name);
            }
        }
        counted.emplace(name, events);
        if (claimable) finishedNames_.insert(std::move(name));
    };
    EventFiles unfinished;
    std::error_code error;
    for (const auto& path : entries) {
        auto name = path.filename().string();
        if (name.empty() || name[0] == '.') continue;
        if (path.extension() == kFinishedExtension) {
            found(path);
            continue;
        }
        // Finishing what an earlier run left reads the file: past until, it waits for a later listing.
        if (!inTime()) continue;
        // A batch file under its unfinished name that this storage is not writing: finished already but not
        // renamed (a failed rename, or a run that stopped right before it), or left unfinished by a run that
        // ended while filling it. It is finished and moved on now, so that its events are uploaded after all.
        const auto fileIndex = indexOfName(name);
        // One that another storage of the key is filling is theirs to finish; another process's to send, when it is
        // one of that process's storages.
        const bool ours = !(outputStream_ && outputStream_->fileURL() == path);
        const auto holder =
            fileIndex && ours ? OutputFileStream::lockHolder(path) : OutputFileStream::LockHolder::nobody;
        const bool filledByAnother = holder != OutputFileStream::LockHolder::nobody;
        if (fileIndex && ours && !filledByAnother) {
            const auto moved = hasClosingText(path) ? moveToFinishedName(path) : finishLeftover(path);
            if (moved) {
                found(*moved);
                raiseIndex(*fileIndex + 1);
                continue;
            }
            // Whole, though it could not move: it stays under this name, counted as its finish counted it.
            if (hasClosingText(path)) found(path, false);
        }
        if (!std::filesystem::exists(path, error)) continue;
        unfinished.push_back(path);
        if (holder == OutputFileStream::LockHolder::anotherProcess) ++filledElsewhere;
    }
    // A listing cut short does not stand for the directory: the next claim lists it again.
    listed_ = listedAll;
    ledger_.listed(counted, listedAll, filledElsewhere, unreadable);
    if (listing) listing->whole = listedAll;
    return unfinished;
}

Storage::Claim Storage::claim(const std::filesystem::path& file, bool* heldByAnotherProcess) {
    auto made = OutputFileStream::make(file);
    if (!made) return nullptr;
    Claim stream = std::move(made).value();
    // The lock that a writer holds while filling a file: whoever holds it may upload or delete the file.
    if (!stream->open()) return nullptr;
    // Another process's look at the lock (OutputFileStream::lockHolder) holds it, shared, for a moment only: a file
    // whose lock nobody keeps is tried again, or a process would leave a file unsent that it could have claimed.
    // tryLock also refuses a file its holder before moved or deleted, which no attempt changes.
    for (int attempt = 1;; ++attempt) {
        if (stream->tryLock()) return stream;
        const auto holder = OutputFileStream::lockHolder(file);
        if (holder != OutputFileStream::LockHolder::nobody || attempt == kClaimAttempts) {
            if (heldByAnotherProcess) *heldByAnotherProcess = holder == OutputFileStream::LockHolder::anotherProcess;
            return nullptr;
        }
        std::this_thread::yield();
    }
}

}  // namespace orbelan
