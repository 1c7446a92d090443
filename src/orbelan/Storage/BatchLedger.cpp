/*
 * Keeps the books on event files: a map from file name to event count, empty while unknown, with
 * side marks for files that are unreadable, held elsewhere or held back. Reports about single
 * files and whole or partial listings update the map; the file still being filled and the lost
 * events are tracked apart from it. tally() turns all of this into totals under the same mutex, so
 * one result never mixes two states. It walks the map, so a mark whose file has left the map adds
 * nothing.
 */
#include "orbelan/Storage/BatchLedger.h"

#include <algorithm>
#include <utility>

namespace orbelan {

// Leaves filling_ alone, so the new fill count has to be reported through filling() as well, or
// tally() counts these events in both places.
void BatchLedger::finished(const std::string& name, Count events) {
    platform::MutexLock guard(mutex_);
    files_[name] = events;
    unreadable_.erase(name);
    heldElsewhere_.erase(name);
}

void BatchLedger::removed(const std::string& name) {
    platform::MutexLock guard(mutex_);
    files_.erase(name);
    unreadable_.erase(name);
    heldElsewhere_.erase(name);
    heldBack_.erase(name);
}

bool BatchLedger::knowsCount(const std::string& name) const {
    platform::MutexLock guard(mutex_);
    const auto found = files_.find(name);
    return found != files_.end() && found->second.has_value();
}

std::vector<std::string> BatchLedger::uncounted() const {
    platform::MutexLock guard(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, events] : files_) {
        if (!events) names.push_back(name);
    }
    return names;
}

void BatchLedger::learnCount(const std::string& name, std::uint64_t events) {
    platform::MutexLock guard(mutex_);
    // A count that arrives after the file was removed is dropped, so it cannot bring the file
    // back.
    if (const auto found = files_.find(name); found != files_.end()) {
        found->second = events;
        unreadable_.erase(name);
    }
}

void BatchLedger::unreadable(const std::string& name) {
    platform::MutexLock guard(mutex_);
    if (files_.contains(name)) unreadable_.insert(name);
}

void BatchLedger::listed(const std::map<std::string, Count>& files, bool whole, std::uint64_t filledElsewhere,
                         const std::vector<std::string>& unreadable) {
    platform::MutexLock guard(mutex_);
    // A listing does not look again at a file whose count is known: that count stands.
    std::map<std::string, Count> known;
    // A partial listing adds to the known files; a whole one starts from nothing, so names it does
    // not list drop out.
    if (!whole) known = files_;
    for (const auto& [name, events] : files) {
        const auto before = files_.find(name);
        // With a at 5, a listing of a without count and b at 3 gives a 5 and b 3.
        known[name] = events || before == files_.end() ? events : before->second;
    }
    files_ = std::move(known);
    // Only a file the ledger knows, still without a count, is unreadable.
    for (const auto& name : unreadable) {
        if (const auto found = files_.find(name); found != files_.end() && !found->second) unreadable_.insert(name);
    }
    listedWhole_ = listedWhole_ || whole;
    // A partial listing can only raise this number: after 2, seeing 1 keeps 2, while a whole
    // listing sets 1.
    filledElsewhere_ = whole ? filledElsewhere : std::max(filledElsewhere_, filledElsewhere);
    listingError_ = 0;
}

std::vector<std::string> BatchLedger::names() const {
    platform::MutexLock guard(mutex_);
    std::vector<std::string> names;
    names.reserve(files_.size());
    for (const auto& [name, events] : files_) names.push_back(name);
    return names;
}

void BatchLedger::heldElsewhere(const std::string& name, bool held) {
    platform::MutexLock guard(mutex_);
    if (!held) {
        heldElsewhere_.erase(name);
    } else if (files_.contains(name)) {
        heldElsewhere_.insert(name);
    }
}

void BatchLedger::listingFailed(int error) {
    platform::MutexLock guard(mutex_);
    listingError_ = error;
}

void BatchLedger::lostEvent(int cause) {
    platform::MutexLock guard(mutex_);
    ++lost_;
    if (cause != 0) lostError_ = cause;
}

void BatchLedger::toldLost(std::uint64_t count) {
    platform::MutexLock guard(mutex_);
    // Subtracts rather than clears, so losses since the count was read stay: 5 lost, 3 told, 2
    // left. The min keeps the unsigned number from wrapping.
    lost_ -= std::min(count, lost_);
}

void BatchLedger::filling(Count events) {
    platform::MutexLock guard(mutex_);
    filling_ = events;
}

void BatchLedger::holdBack(bool on) {
    platform::MutexLock guard(mutex_);
    holding_ = on;
    // Events already in the current file when holding starts are not held back, so their number is
    // remembered.
    fillingBefore_ = on ? filling_.value_or(0) : 0;
    heldBack_.clear();
}

// The file must already be in the map, so finished() comes before this call.
void BatchLedger::heldBack(const std::string& name) {
    platform::MutexLock guard(mutex_);
    // The next file filled holds only events held back.
    const auto before = std::exchange(fillingBefore_, 0);
    if (holding_ && files_.contains(name)) heldBack_[name] = before;
}

bool BatchLedger::isHeldBack(const std::string& name) const {
    platform::MutexLock guard(mutex_);
    return heldBack_.contains(name);
}

// Sums the numbers; a total is exact only if both sides are, and the first nonzero error code is
// kept.
BatchLedger::Tally& BatchLedger::Tally::operator+=(const Tally& other) {
    files += other.files;
    events += other.events;
    eventsCounted = eventsCounted && other.eventsCounted;
    uncounted += other.uncounted;
    unreadable += other.unreadable;
    filesCounted = filesCounted && other.filesCounted;
    if (listingError == 0) listingError = other.listingError;
    heldElsewhere += other.heldElsewhere;
    lost += other.lost;
    if (lostError == 0) lostError = other.lostError;
    heldBack += other.heldBack;
    return *this;
}

BatchLedger::Tally BatchLedger::tally() const {
    platform::MutexLock guard(mutex_);
    Tally tally;
    for (const auto& [name, events] : files_) {
        if (heldElsewhere_.contains(name)) {
            // Skipped before its count is looked at, so such a file without a count does not make
            // the event total inexact.
            ++tally.heldElsewhere;
            continue;
        }
        ++tally.files;
        tally.events += events.value_or(0);
        if (!events) ++(unreadable_.contains(name) ? tally.unreadable : tally.uncounted);
        if (const auto held = heldBack_.find(name); held != heldBack_.end()) {
            // A file of 10 events with 4 from before the hold adds 6.
            tally.heldBack += events.value_or(0) - std::min(held->second, events.value_or(0));
        }
    }
    // Zero means no file is being filled; an unknown count differs from zero and so still adds a
    // file.
    if (filling_ != std::optional<std::uint64_t>(0)) {
        ++tally.files;
        tally.events += filling_.value_or(0);
        if (holding_) tally.heldBack += filling_.value_or(0) - std::min(fillingBefore_, filling_.value_or(0));
        // The writer counts what it appends; it knows no count only of a file it could not read when it took it on.
        tally.unreadable += filling_ ? 0 : 1;
    }
    tally.heldElsewhere += filledElsewhere_;
    tally.listingError = listingError_;
    tally.lost = lost_;
    // The last cause stays stored but is reported only while some loss is still untold.
    tally.lostError = lost_ != 0 ? lostError_ : 0;
    // What another process of the key holds is its own to send: it leaves this storage's count whole.
    tally.filesCounted = listedWhole_ && listingError_ == 0;
    tally.eventsCounted = tally.uncounted == 0 && tally.unreadable == 0 && tally.filesCounted;
    return tally;
}

}  // namespace orbelan
