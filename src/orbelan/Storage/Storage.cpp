#include "orbelan/Storage/Storage.h"

#include <map>
#include <variant>

#include "orbelan/Analytics/System.h"
#include "orbelan/Analytics/UserInfo.h"
#include "platform/dispatch/DispatchQueue.h"

namespace orbelan {
namespace {

// One entry of a suite: a text, or encoded data.
struct Entry {
    bool isData = false;
    std::string bytes;
};

// The suites of the process, one per write key, shared by every Storage of that key.
class Suites {
public:
    static Suites& shared() {
        static Suites suites;
        return suites;
    }

    void set(const std::string& suite, std::string_view key, std::optional<Entry> entry) {
        platform::MutexLock guard(lock_);
        auto& entries = suites_[suite];
        if (entry) {
            entries.insert_or_assign(std::string(key), std::move(*entry));
        } else {
            entries.erase(std::string(key));
        }
    }

    std::optional<Entry> get(const std::string& suite, std::string_view key) const {
        platform::MutexLock guard(lock_);
        auto found = suites_.find(suite);
        if (found == suites_.end()) return std::nullopt;
        auto entry = found->second.find(std::string(key));
        if (entry == found->second.end()) return std::nullopt;
        return entry->second;
    }

private:
    mutable platform::Mutex lock_;
    std::map<std::string, std::map<std::string, Entry>> suites_ GUARDED_BY(lock_);
};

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

Storage::Storage(std::string writeKey) : writeKey_(std::move(writeKey)) {}

std::shared_ptr<Storage> Storage::make(Store& store, std::string writeKey) {
    std::shared_ptr<Storage> storage(new Storage(std::move(writeKey)));
    std::weak_ptr<Storage> weak = storage;
    store.subscribe<UserInfo>(weak, false, platform::DispatchQueue::main(), [weak](UserInfo state) {
        if (auto self = weak.lock()) self->userInfoUpdate(state);
    });
    store.subscribe<System>(weak, false, platform::DispatchQueue::main(), [weak](System state) {
        if (auto self = weak.lock()) self->systemUpdate(state);
    });
    return storage;
}

std::shared_ptr<Analytics> Storage::analytics() const {
    platform::MutexLock guard(lock_);
    return analytics_.lock();
}

void Storage::setAnalytics(const std::shared_ptr<Analytics>& analytics) {
    platform::MutexLock guard(lock_);
    analytics_ = analytics;
}

void Storage::write(Constants key, const std::optional<std::string>& value) {
    if (key == Constants::events) return;
    Suites::shared().set(writeKey_, entryKey(key), value ? std::optional<Entry>(Entry{false, *value}) : std::nullopt);
}

void Storage::write(Constants key, const std::optional<JSON>& value) {
    if (key == Constants::events) return;
    Suites::shared().set(writeKey_, entryKey(key),
                         value ? std::optional<Entry>(Entry{true, value->toString()}) : std::nullopt);
}

void Storage::write(Constants key, const Settings& value) {
    if (key == Constants::events) return;
    Suites::shared().set(writeKey_, entryKey(key), Entry{true, value.encode()});
}

std::optional<std::string> Storage::readText(Constants key) const {
    if (key == Constants::events) return std::nullopt;
    auto entry = Suites::shared().get(writeKey_, entryKey(key));
    if (!entry || entry->isData) return std::nullopt;
    return std::move(entry->bytes);
}

std::optional<std::string> Storage::readData(Constants key) const {
    if (key == Constants::events) return std::nullopt;
    auto entry = Suites::shared().get(writeKey_, entryKey(key));
    if (!entry || !entry->isData) return std::nullopt;
    return std::move(entry->bytes);
}

template <>
std::optional<std::string> Storage::read<std::string>(Constants key) const {
    return readText(key);
}

template <>
std::optional<JSON> Storage::read<JSON>(Constants key) const {
    auto data = readData(key);
    if (!data) return std::nullopt;
    auto decoded = platform::json::decodeText<JSON>(*data);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

template <>
std::optional<Settings> Storage::read<Settings>(Constants key) const {
    auto data = readData(key);
    if (!data) return std::nullopt;
    auto decoded = Settings::decode(*data);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

void Storage::userInfoUpdate(const UserInfo& state) {
    write(Constants::userId, state.userId);
    write(Constants::traits, state.traits);
    write(Constants::anonymousId, std::optional<std::string>(state.anonymousId));
}

void Storage::systemUpdate(const System& state) {
    if (state.settings) write(Constants::settings, *state.settings);
}

}  // namespace orbelan
