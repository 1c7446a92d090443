#include "platform/device/DeviceInfo.h"

#include <sys/utsname.h>

#include <array>
#include <cctype>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/UUID.h"
#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

constexpr const char* kDefaultModel = "Computer";

// The kernel's names do not change while the process runs: one uname call serves every read.
const utsname& systemNames() {
    static const utsname names = [] {
        utsname read{};
        if (uname(&read) != 0) return utsname{};
        return read;
    }();
    return names;
}

std::string kernelRelease() { return systemNames().release; }

std::string unameMachine() { return systemNames().machine; }

struct Facts {
    std::optional<std::string> machine;                             // absent: uname's machine, read on demand
    std::optional<std::optional<std::string>> identifierForVendor;  // absent: the kept one
    std::string systemName = "Linux";
    std::string model = kDefaultModel;
    std::optional<std::string> systemVersion;  // absent: the kernel release, read on demand
    std::optional<std::string> name;           // absent: the model
    UserInterfaceIdiom idiom = UserInterfaceIdiom::unspecified;
};

Mutex gDeviceInfoMutex;
Facts gFacts GUARDED_BY(gDeviceInfoMutex);

// Writes of the vendor identifier's file, in order.
DispatchQueue& vendorWrites() {
    static const auto queue = DispatchQueue::make("orbelan.vendor");
    return *queue;
}

// Reads up to three leading dot-separated numbers, stopping at the first non-digit.
std::array<long, 3> versionComponents(std::string_view text) {
    std::array<long, 3> parts{0, 0, 0};
    std::size_t index = 0;
    std::size_t i = 0;
    while (index < parts.size() && i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        long value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            if (value < 1'000'000'000) value = value * 10 + (text[i] - '0');
            ++i;
        }
        parts[index++] = value;
        if (i < text.size() && text[i] == '.') {
            ++i;
        } else {
            break;
        }
    }
    return parts;
}

}  // namespace

std::string DeviceInfo::machine() {
    {
        MutexLock lock(gDeviceInfoMutex);
        if (gFacts.machine) return *gFacts.machine;
    }
    return unameMachine();
}

void DeviceInfo::setMachine(std::string machine) {
    MutexLock lock(gDeviceInfoMutex);
    gFacts.machine = std::move(machine);
}

std::optional<std::string> DeviceInfo::identifierForVendor() {
    MutexLock lock(gDeviceInfoMutex);
    if (gFacts.identifierForVendor) return *gFacts.identifierForVendor;
    auto suite = UserDefaults::suite("vendor");
    if (!suite) return std::nullopt;
    if (auto kept = (*suite)->string("identifierForVendor")) return kept;
    std::string made = uuidString();
    (*suite)->set("identifierForVendor", UserDefaults::Value(made));
    // The suite holds the identifier from now on, so every later read in this process sees it; the file
    // is written off the caller's thread, since its flush to disk costs milliseconds that a host's start
    // should not wait for. Shutting the kit down waits for the write.
    vendorWrites().async([suite = std::move(*suite)] { (void)suite->synchronize(); });
    return made;
}

void DeviceInfo::setIdentifierForVendor(std::optional<std::string> identifier) {
    MutexLock lock(gDeviceInfoMutex);
    gFacts.identifierForVendor = std::move(identifier);
}

std::string DeviceInfo::systemName() {
    MutexLock lock(gDeviceInfoMutex);
    return gFacts.systemName;
}

void DeviceInfo::setSystemName(std::string name) {
    MutexLock lock(gDeviceInfoMutex);
    gFacts.systemName = std::move(name);
}

std::string DeviceInfo::model() {
    MutexLock lock(gDeviceInfoMutex);
    return gFacts.model;
}

void DeviceInfo::setModel(std::string model) {
    MutexLock lock(gDeviceInfoMutex);
    gFacts.model = std::move(model);
}

std::string DeviceInfo::systemVersion() {
    {
        MutexLock lock(gDeviceInfoMutex);
        if (gFacts.systemVersion) return *gFacts.systemVersion;
    }
    return kernelRelease();
}

void DeviceInfo::setSystemVersion(std::string version) {
    MutexLock lock(gDeviceInfoMutex);
    gFacts.systemVersion = std::move(version);
}

std::string DeviceInfo::name() {
    MutexLock lock(gDeviceInfoMutex);
    return gFacts.name ? *gFacts.name : gFacts.model;
}

void DeviceInfo::setName(std::string name) {
    MutexLock lock(gDeviceInfoMutex);
    gFacts.name = std::move(name);
}

UserInterfaceIdiom DeviceInfo::userInterfaceIdiom() {
    MutexLock lock(gDeviceInfoMutex);
    return gFacts.idiom;
}

void DeviceInfo::setUserInterfaceIdiom(UserInterfaceIdiom idiom) {
    MutexLock lock(gDeviceInfoMutex);
    gFacts.idiom = idiom;
}

bool DeviceInfo::isOperatingSystemAtLeast(int major, int minor, int patch) {
    const auto have = versionComponents(systemVersion());
    const std::array<long, 3> want{major, minor, patch};
    return have >= want;
}

void DeviceInfo::reset() {
    MutexLock lock(gDeviceInfoMutex);
    gFacts = Facts{};
}

}  // namespace orbelan::platform
