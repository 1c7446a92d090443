#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orbelan/Core/JSON.h"
#include "orbelan/Core/Store.h"
#include "orbelan/Settings.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

class Analytics;
struct System;
struct UserInfo;

/// The analytics engine's persistence for one write key: the user id, the traits, the anonymous id and
/// the settings, kept in the write key's suite, which every Storage of that write key in the process
/// shares. It follows the engine's UserInfo and System states through two store subscriptions on the
/// main queue. Safe to use from any thread.
class Storage : public Subscriber, public std::enable_shared_from_this<Storage> {
public:
    /// The entries of the suite.
    enum class Constants { userId, traits, anonymousId, settings, events };

    /// The entry key of a constant ("orbelan.userId", "orbelan.traits", "orbelan.anonymousId",
    /// "orbelan.settings", "orbelan.events").
    static std::string_view entryKey(Constants key);

    /// The storage of writeKey, subscribed (without the current values) to the store's UserInfo and System
    /// states on the main queue.
    static std::shared_ptr<Storage> make(Store& store, std::string writeKey);

    /// The write key the suite belongs to.
    const std::string& writeKey() const { return writeKey_; }
    /// The engine, held weakly; set by the engine right after making the storage.
    std::shared_ptr<Analytics> analytics() const;
    void setAnalytics(const std::shared_ptr<Analytics>& analytics);

    /// Stores a text under key; nothing removes the entry.
    void write(Constants key, const std::optional<std::string>& value);
    /// Stores a JSON value under key as data; nothing removes the entry.
    void write(Constants key, const std::optional<JSON>& value);
    /// Stores a settings document under key as data.
    void write(Constants key, const Settings& value);
    /// The value stored under key as T (std::string, JSON or Settings); nothing when none is stored, it is
    /// of another kind, or it does not decode. The events key gives nothing.
    template <class T>
    std::optional<T> read(Constants key) const;

    /// Writes the user id, the traits and the anonymous id of a UserInfo value.
    void userInfoUpdate(const UserInfo& state);
    /// Writes the settings of a System value, when it holds some.
    void systemUpdate(const System& state);

private:
    explicit Storage(std::string writeKey);
    std::optional<std::string> readText(Constants key) const;
    std::optional<std::string> readData(Constants key) const;

    const std::string writeKey_;
    mutable platform::Mutex lock_;
    std::weak_ptr<Analytics> analytics_ GUARDED_BY(lock_);
};

template <>
std::optional<std::string> Storage::read<std::string>(Constants key) const;
template <>
std::optional<JSON> Storage::read<JSON>(Constants key) const;
template <>
std::optional<Settings> Storage::read<Settings>(Constants key) const;

}  // namespace orbelan
