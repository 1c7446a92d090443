#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/thread/Mutex.h"

namespace orbelan {

/// What a storage knows of its batch files at every moment, kept as they are written, finished, listed and
/// deleted, so that telling what stays on disk reads no folder and no file: each finished file with its count of
/// events, the events of the file being filled, and what keeps that knowledge short of the folder. Safe to use from
/// any thread.
class BatchLedger {
public:
    /// A file's count of events; nothing while it is unknown (the file could not be read).
    using Count = std::optional<std::uint64_t>;

    /// What the ledger holds at one moment.
    struct Tally {
        /// The finished files, and the file being filled when it holds events.
        std::uint64_t files = 0;
        /// Their events; without those of a file whose count is unknown when not eventsCounted.
        std::uint64_t events = 0;
        bool eventsCounted = true;
        /// The files whose count is unknown: not looked at yet, or unreadable.
        std::uint64_t uncounted = 0;
        /// Whether files is the folder's whole: it was listed in full, its last listing did not fail, and no other
        /// storage of the key fills a file there.
        bool filesCounted = true;
        /// The errno of the last listing, when it failed.
        int listingError = 0;
        /// Unfinished files that another storage of the key (another process) is filling, as the last listing saw.
        std::uint64_t filledElsewhere = 0;
        /// Events that could not be stored (and so are lost) since the storage was made, less those a shutdown told
        /// of already; with the errno of the last such failure (0: none known).
        std::uint64_t lost = 0;
        int lostError = 0;

        /// Adds another storage's tally: the sums, and short when either is.
        Tally& operator+=(const Tally& other);
    };

    /// A file was finished (or found finished) under name with its count.
    void finished(const std::string& name, Count events) EXCLUDES(mutex_);
    /// The file of name was deleted.
    void removed(const std::string& name) EXCLUDES(mutex_);
    /// Whether name's count is known, so that a listing need not look at the file again.
    bool knowsCount(const std::string& name) const EXCLUDES(mutex_);
    /// The names of the files whose count is unknown.
    std::vector<std::string> uncounted() const EXCLUDES(mutex_);
    /// Records name's count, learnt later; nothing when the ledger no longer knows the file.
    void learnCount(const std::string& name, std::uint64_t events) EXCLUDES(mutex_);
    /// A listing found these finished files and this many unfinished files of other storages. A whole listing
    /// replaces what the ledger knew of the files; one cut short only adds to it. The files of other storages are
    /// the last listing's, or, once watchOtherWriters was called, the most any listing has found since.
    void listed(const std::map<std::string, Count>& files, bool whole, std::uint64_t filledElsewhere) EXCLUDES(mutex_);
    /// From here on a listing that finds other storages filling files keeps the tally short, even when a later one
    /// finds none: another process between two files is still filling them.
    void watchOtherWriters() EXCLUDES(mutex_);
    /// A listing failed with errno error: files may stay that the ledger does not know of.
    void listingFailed(int error) EXCLUDES(mutex_);
    /// An event could not be stored, with errno cause (0: none known).
    void lostEvent(int cause) EXCLUDES(mutex_);
    /// A shutdown told the host of count lost events: the tally no longer holds them.
    void toldLost(std::uint64_t count) EXCLUDES(mutex_);
    /// The events in the file being filled (0 when none is).
    void filling(Count events) EXCLUDES(mutex_);
    /// What the ledger holds now.
    Tally tally() const EXCLUDES(mutex_);

private:
    mutable platform::Mutex mutex_;
    std::map<std::string, Count> files_ GUARDED_BY(mutex_);
    Count filling_ GUARDED_BY(mutex_) = 0;
    bool listedWhole_ GUARDED_BY(mutex_) = false;
    int listingError_ GUARDED_BY(mutex_) = 0;
    std::uint64_t filledElsewhere_ GUARDED_BY(mutex_) = 0;
    bool watching_ GUARDED_BY(mutex_) = false;
    std::uint64_t lost_ GUARDED_BY(mutex_) = 0;
    int lostError_ GUARDED_BY(mutex_) = 0;
};

}  // namespace orbelan
