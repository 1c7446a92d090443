/*
 * Keeps each suite as a map in memory, loaded from a JSON file when the suite is first asked for
 * and written back by synchronize(). A process-wide registry hands out one shared instance per
 * file path, so its holders see each other's changes at once. Getters copy values out under lock_,
 * and set() counts each real change in changes_. synchronize() takes fileLock_ before lock_,
 * snapshots the map with its count, writes without lock_, and then records that count as saved.
 */
#include "platform/foundation/UserDefaults.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Sandbox.h"
#include "platform/json/JsonReader.h"
#include "platform/json/JsonWriter.h"

namespace orbelan::platform {
namespace {

constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;
constexpr std::string_view kFileExtension = ".json";
constexpr std::string_view kTemporarySuffix = ".XXXXXX";  // mkostemp's pattern, behind the file's name
// Stops the build if these lengths no longer add up to the limit: 243 + 5 + 7 = 255.
static_assert(UserDefaults::maxNameLength + kFileExtension.size() + kTemporarySuffix.size() == NAME_MAX);
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encodeBase64(std::string_view bytes) {
    std::string out;
    // Four characters for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t chunk = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            chunk <<= 8;
            if (k < n) chunk |= static_cast<unsigned char>(bytes[i + k]);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // n bytes need n + 1 characters and the rest is padding. The single byte 0x41 makes
            // the chunk 0x410000, whose top two groups are both 16, giving "QQ==".
            out.push_back(k <= n ? kAlphabet[(chunk >> (18 - 6 * k)) & 63] : '=');
        }
    }
    return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    std::uint32_t chunk = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            // Padding is accepted in the last two positions and nowhere earlier.
            if (i + 2 < text.size()) return std::nullopt;
            continue;
        }
        const char* at = std::strchr(kAlphabet, c);
        // strchr also matches the terminator, so without the second test a NUL would decode as 64.
        if (at == nullptr || c == '\0') return std::nullopt;
        chunk = (chunk << 6) | static_cast<std::uint32_t>(at - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bits already used stay in chunk and are masked off here. For "QQ==" chunk is 0x410
            // with 12 bits held; shifting by the 4 left over gives 0x41, and those 4 are dropped.
            out.push_back(static_cast<char>((chunk >> bits) & 0xFF));
        }
    }
    return out;
}

// Each value is written as a one-member object naming its type, so that an integer and a double
// of the same value, or a text and data, read back as what was stored.
JsonValue encodeValue(const UserDefaults::Value& value) {
    JsonValue::Object object;
    if (const auto* text = std::get_if<std::string>(&value)) {
        object.emplace("string", *text);
    } else if (const auto* data = std::get_if<UserDefaults::Data>(&value)) {
        object.emplace("data", encodeBase64(data->bytes));
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        object.emplace("bool", *flag);
    } else if (const auto* whole = std::get_if<std::int64_t>(&value)) {
        object.emplace("integer", *whole);
    } else {
        // to_chars without a precision gives the shortest text that reads back as the same double,
        // at most 24 characters. It is stored as a JSON string because infinities and NaN have no
        // JSON number.
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(value));
        object.emplace("double", std::string(buffer, result.ptr));
    }
    return JsonValue(std::move(object));
}

// Returns nothing for a value that is not an object with exactly one member, has an unknown type
// name, or holds a member of the wrong kind. load() then leaves out that key and goes on with the
// others.
std::optional<UserDefaults::Value> decodeValue(const JsonValue& json) {
    const JsonValue::Object* object = json.ifObject();
    if (object == nullptr || object->size() != 1) return std::nullopt;
    const auto& [type, member] = *object->begin();
    if (type == "string") {
        if (const auto text = member.ifString()) return UserDefaults::Value(std::string(*text));
    } else if (type == "data") {
        if (const auto text = member.ifString()) {
            if (auto bytes = decodeBase64(*text)) return UserDefaults::Value(UserDefaults::Data{std::move(*bytes)});
        }
    } else if (type == "bool") {
        if (const bool* flag = member.ifBool()) return UserDefaults::Value(*flag);
    } else if (type == "integer") {
        if (const auto number = member.ifNumber()) {
            if (auto whole = number->toInt64()) return UserDefaults::Value(*whole);
        }
    } else if (type == "double") {
        if (const auto text = member.ifString()) {
            double number = 0;
            const auto result = std::from_chars(text->data(), text->data() + text->size(), number);
            // The whole text must be consumed, so "1.5x" is refused rather than read as 1.5.
            if (result.ec == std::errc() && result.ptr == text->data() + text->size())
                return UserDefaults::Value(number);
        }
    }
    return std::nullopt;
}

bool validName(std::string_view name) {
    return name.size() <= UserDefaults::maxNameLength && FileSystem::isPlainFileName(name);
}

bool makeDirectories(const std::string& path) { return FileSystem::createDirectories(path) == 0; }

// Reads errno, so it has to run before any cleanup call that could overwrite it.
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The temporary file is made in the target's own directory because rename() cannot cross file
// systems. A failure before the rename leaves the old file as it was.
Expected<void, std::string> writeAtomically(const std::string& path, const std::string& bytes) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    if (!makeDirectories(directory)) return Unexpected(errnoText("cannot create " + directory));
    std::string temporary = path + std::string(kTemporarySuffix);
    // mkostemp fills in the X's in place, so from here on temporary holds the real name.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Unexpected(errnoText("cannot create a temporary file beside " + path));
    auto fail = [&](const std::string& what) {
        auto error = errnoText(what);
        ::close(fd);
        ::unlink(temporary.c_str());
        return Unexpected(std::move(error));
    };
    if (::fchmod(fd, 0600) != 0) return fail("cannot set the mode of " + temporary);
    // write() may take fewer bytes than asked, so each round continues from what was accepted. An
    // interrupted call is retried.
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write " + temporary);
        written += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename; otherwise a crash could leave the final name on a
    // file whose contents never reached the disk.
    if (FileSystem::sync(fd) != 0) return fail("cannot flush " + temporary);
    // fail() is not used from here on, as it would close the descriptor a second time, when its
    // number may already belong to another thread's file.
    if (::close(fd) != 0) {
        auto error = errnoText("cannot close " + temporary);
        ::unlink(temporary.c_str());
        return Unexpected(std::move(error));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        auto error = errnoText("cannot replace " + path);
        ::unlink(temporary.c_str());
        return Unexpected(std::move(error));
    }
    // The rename itself reaches the disk with the directory.
    if (const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        (void)FileSystem::sync(dirFd);
        ::close(dirFd);
    }
    return {};
}

Mutex gSuitesMutex;
// Keyed by full path, so the same name under another sandbox root is another suite. The registry's
// own reference keeps a suite alive after its callers let go.
std::map<std::string, std::shared_ptr<UserDefaults>, std::less<>> gSuites GUARDED_BY(gSuitesMutex);

}  // namespace

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {}

std::shared_ptr<UserDefaults> UserDefaults::standard() { return std::move(suite("standard").value()); }

Expected<std::shared_ptr<UserDefaults>, std::string> UserDefaults::suite(std::string_view name) {
    if (!validName(name)) return Unexpected("\"" + std::string(name) + "\" cannot name a user-defaults suite");
    std::string path = Sandbox::preferencesDirectory() + "/" + std::string(name) + std::string(kFileExtension);
    // Held from the lookup through the load to the insertion, so two threads asking for one suite
    // cannot each create an instance.
    MutexLock lock(gSuitesMutex);
    auto found = gSuites.find(path);
    if (found != gSuites.end()) return found->second;
    std::shared_ptr<UserDefaults> suite(new UserDefaults(path));
    {
        // No other thread can see the suite yet; the lock is taken because load() requires it.
        MutexLock suiteLock(suite->lock_);
        suite->load();
    }
    gSuites.emplace(std::move(path), suite);
    return suite;
}

// Fills values_ without advancing changes_, so a freshly loaded suite has nothing to save, and a
// damaged file stays in place until a value changes.
void UserDefaults::load() {
    // A missing, unreadable or damaged file gives an empty suite; the next write replaces it.
    std::ifstream file(path_, std::ios::binary);
    if (!file) return;
    std::string text;
    char buffer[4096];
    // The last, partial read reports failure yet delivers bytes, hence the gcount() test: 5000
    // bytes arrive as 4096 and then 904.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (text.size() > kMaxFileBytes) return;
    }
    auto json = readJson(text);
    if (!json || json->ifObject() == nullptr) return;
    for (const auto& [key, member] : *json->ifObject()) {
        if (auto value = decodeValue(member)) values_.emplace(key, std::move(*value));
    }
}

std::optional<UserDefaults::Value> UserDefaults::object(std::string_view key) const {
    MutexLock lock(lock_);
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

namespace {
// Matches the stored type exactly, without conversion: an integer 1 read through number() gives
// nothing.
template <class T>
std::optional<T> as(const std::optional<UserDefaults::Value>& value) {
    if (!value) return std::nullopt;
    if (const T* typed = std::get_if<T>(&*value)) return *typed;
    return std::nullopt;
}
}  // namespace

std::optional<std::string> UserDefaults::string(std::string_view key) const { return as<std::string>(object(key)); }

std::optional<std::string> UserDefaults::data(std::string_view key) const {
    auto data = as<Data>(object(key));
    return data ? std::optional<std::string>(std::move(data->bytes)) : std::nullopt;
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const { return as<bool>(object(key)); }

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const { return as<std::int64_t>(object(key)); }

std::optional<double> UserDefaults::number(std::string_view key) const { return as<double>(object(key)); }

void UserDefaults::set(std::string_view key, std::optional<Value> value) {
    MutexLock lock(lock_);
    const auto found = values_.find(key);
    if (!value) {
        if (found == values_.end()) return;
        values_.erase(found);
    } else if (found == values_.end()) {
        values_.emplace(std::string(key), std::move(*value));
    } else if (found->second == *value) {
        // An equal value is not counted as a change, which spares a write. Variants compare their
        // type first, so the integer 1 replacing the double 1.0 does count.
        return;
    } else {
        found->second = std::move(*value);
    }
    ++changes_;
}

bool UserDefaults::hasUnsavedChanges() const {
    MutexLock lock(lock_);
    return changes_ != savedChanges_;
}

Expected<void, std::string> UserDefaults::synchronize() {
    // The values are copied out under their lock and written without it: readers and writers of values
    // never wait for the disk. Writes of the file take turns, so an older copy never lands after a newer.
    MutexLock writing(fileLock_);
    std::string text;
    std::uint64_t changes = 0;
    {
        MutexLock lock(lock_);
        // Tested with fileLock_ held, so a caller that waited for another thread's write returns
        // here if that write covered its changes.
        if (changes_ == savedChanges_) return {};
        JsonValue::Object object;
        for (const auto& [key, value] : values_) object.emplace(key, encodeValue(value));
        text = writeJson(JsonValue(std::move(object)));
        changes = changes_;
    }
    auto written = writeAtomically(path_, text);
    if (written) {
        MutexLock lock(lock_);
        // Records the snapshot's count, not the current one: if set() moves changes_ from 5 to 6
        // during the write, 5 is saved and the suite still has unsaved changes. After a failed
        // write the count stays put, so the next call tries again.
        savedChanges_ = changes;
    }
    return written;
}

}  // namespace orbelan::platform
