#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Expected.h"
#include "platform/thread/Mutex.h"

namespace orbelan::platform {

/// A named set of small typed values that outlives the process, kept as one file
/// (Sandbox::preferencesDirectory()/<name>.json, mode 0600, in a directory made with mode 0700).
/// Reads and writes work on memory; synchronize() writes the file, atomically (a temporary file,
/// flushed, then renamed over the old one), and only when a value changed since the last write.
/// One instance per file in the process; safe to use from any thread.
class UserDefaults {
public:
    /// Bytes stored as they are.
    struct Data {
        std::string bytes;
        friend bool operator==(const Data&, const Data&) = default;
    };
    /// One stored value.
    using Value = std::variant<std::string, Data, bool, std::int64_t, double>;

    /// The longest suite name, in bytes: its file name adds ".json", and a save a temporary suffix of 7 bytes,
    /// within the 255 bytes of a file name.
    static constexpr std::size_t maxNameLength = 243;

    /// The app's standard suite (named "standard").
    static std::shared_ptr<UserDefaults> standard();
    /// The suite of that name under the current sandbox root. The name becomes a file name, so an
    /// empty name, ".", "..", one holding "/" or NUL, or one longer than maxNameLength is refused.
    static Expected<std::shared_ptr<UserDefaults>, std::string> suite(std::string_view name);

    /// The file the suite is kept in.
    const std::string& path() const { return path_; }

    /// The value under key, of whatever type.
    std::optional<Value> object(std::string_view key) const;
    /// The value under key when it is of that type; nothing otherwise.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<std::string> data(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;

    /// Stores value under key; nothing removes the entry.
    void set(std::string_view key, std::optional<Value> value);
    /// Removes the entry under key.
    void remove(std::string_view key) { set(key, std::nullopt); }

    /// Writes the file when a value changed since it was last written or read; says why it could not.
    Expected<void, std::string> synchronize();
    /// Whether values changed that are not in the file yet.
    bool hasUnsavedChanges() const;

private:
    explicit UserDefaults(std::string path);
    void load() REQUIRES(lock_);

    const std::string path_;
    Mutex fileLock_ ACQUIRED_BEFORE(lock_);  // held while the file is written
    mutable Mutex lock_;
    std::map<std::string, Value, std::less<>> values_ GUARDED_BY(lock_);
    std::uint64_t changes_ GUARDED_BY(lock_) = 0;       // counts the changes of values_
    std::uint64_t savedChanges_ GUARDED_BY(lock_) = 0;  // changes_ as the file last written holds it
};

}  // namespace orbelan::platform
