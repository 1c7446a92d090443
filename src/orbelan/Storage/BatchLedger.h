#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/thread/Mutex.h"

namespace orbelan {

/// What a storage knows of its batch files at every moment, kept as they are written, finished, listed and
/// deleted, so that telling what stays on disk reads no folder and no file: each finished file with its count of
/// events, the events of the file being filled, the files another storage of the key holds, and what keeps that
/// knowledge short of the folder. Safe to use from any thread.
class BatchLedger {
public:
    /// A file's count of events; nothing while it is unknown (not looked at yet, or unreadable).
    using Count = std::optional<std::uint64_t>;

    /// What the ledger holds at one moment.
    struct Tally {
        /// The finished files, and the file being filled when it holds events; without the files another storage of
        /// the key holds.
        std::uint64_t files = 0;
        /// Their events; without those of a file whose count is unknown when not eventsCounted.
        std::uint64_t events = 0;
        bool eventsCounted = true;
        /// The files whose count is unknown because nothing looked at them yet (a count against a deadline stopped
        /// first), and those whose count could not be read.
        std::uint64_t uncounted = 0;
        std::uint64_t unreadable = 0;
        /// Whether files is the folder's whole: it was listed in full and its last listing did not fail.
        bool filesCounted = true;
        /// The errno of the last listing, when it failed.
        int listingError = 0;
        /// Files another storage of the key (another process) holds, as last seen: unfinished ones it fills, and
        /// finished ones it has claimed for its upload. Theirs to send, they are not among files.
        std::uint64_t heldElsewhere = 0;
        /// Events that could not be stored (and so are lost) since the storage was made, less those a shutdown told
        /// of already; with the errno of the last such failure (0: none known).
        std::uint64_t lost = 0;
        int lostError = 0;
        /// Of events, those stored while the storage held events back (holdBack): stored during a shutdown, which
        /// leaves them on disk.
        std::uint64_t heldBack = 0;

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
    /// name's count could not be read: it stays unknown, for a reason other than time.
    void unreadable(const std::string& name) EXCLUDES(mutex_);
    /// A listing found these finished files, of which those in unreadable could not be counted, and this many
    /// unfinished files that other storages fill. A whole listing replaces what the ledger knew of the files; one cut
    /// short only adds to them, and to the most files seen filled elsewhere.
    void listed(const std::map<std::string, Count>& files, bool whole, std::uint64_t filledElsewhere,
                const std::vector<std::string>& unreadable) EXCLUDES(mutex_);
    /// The names of the finished files.
    std::vector<std::string> names() const EXCLUDES(mutex_);
    /// Whether another storage of the key holds the finished file of name (claimed for its upload, or by its writer
    /// still), as last seen.
    void heldElsewhere(const std::string& name, bool held) EXCLUDES(mutex_);
    /// A listing failed with errno error: files may stay that the ledger does not know of.
    void listingFailed(int error) EXCLUDES(mutex_);
    /// An event could not be stored, with errno cause (0: none known).
    void lostEvent(int cause) EXCLUDES(mutex_);
    /// A shutdown told the host of count lost events: the tally no longer holds them.
    void toldLost(std::uint64_t count) EXCLUDES(mutex_);
    /// The events in the file being filled (0 when none is).
    void filling(Count events) EXCLUDES(mutex_);
    /// From now on (true) the events stored are held back, until called with false: those of the file being filled
    /// beyond its count now, and those of each file heldBack(name) names.
    void holdBack(bool on) EXCLUDES(mutex_);
    /// The file being filled was finished under name while events were held back.
    void heldBack(const std::string& name) EXCLUDES(mutex_);
    /// Whether the finished file of name holds events held back.
    bool isHeldBack(const std::string& name) const EXCLUDES(mutex_);
    /// What the ledger holds now.
    Tally tally() const EXCLUDES(mutex_);

private:
    mutable platform::Mutex mutex_;
    std::map<std::string, Count> files_ GUARDED_BY(mutex_);
    std::set<std::string> unreadable_ GUARDED_BY(mutex_);     // of files_, those whose count could not be read
    std::set<std::string> heldElsewhere_ GUARDED_BY(mutex_);  // of files_, those another storage holds
    Count filling_ GUARDED_BY(mutex_) = 0;
    bool listedWhole_ GUARDED_BY(mutex_) = false;
    int listingError_ GUARDED_BY(mutex_) = 0;
    std::uint64_t filledElsewhere_ GUARDED_BY(mutex_) = 0;
    std::uint64_t lost_ GUARDED_BY(mutex_) = 0;
    int lostError_ GUARDED_BY(mutex_) = 0;
    bool holding_ GUARDED_BY(mutex_) = false;
    // The events the file being filled held when the hold began, which are not held back.
    std::uint64_t fillingBefore_ GUARDED_BY(mutex_) = 0;
    // Of files_, those finished while events were held back, each with its events from before the hold.
    std::map<std::string, std::uint64_t> heldBack_ GUARDED_BY(mutex_);
};

}  // namespace orbelan
