/*
 * Looks the zone up afresh on each call instead of caching it: an override kept under a mutex
 * wins, and without one the environment and then the system's files are tried in turn.
 */
#include "platform/time/TimeZone.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

Mutex overrideMutex;
std::string overrideIdentifier GUARDED_BY(overrideMutex);

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string systemIdentifier() {
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
        // A leading colon is dropped, so ":Europe/Paris" gives "Europe/Paris"; a lone colon or an
        // absolute path names no zone and falls through to the system setting.
        std::string value = tz[0] == ':' ? tz + 1 : tz;
        if (!value.empty() && value.front() != '/') return value;
    }
    std::error_code error;
    auto target = std::filesystem::read_symlink("/etc/localtime", error);
    if (!error) {
        std::string path = target.string();
        auto at = path.find("zoneinfo/");
        // Skips the 9 characters of "zoneinfo/": a link to "/usr/share/zoneinfo/Europe/Paris"
        // gives "Europe/Paris".
        if (at != std::string::npos) return path.substr(at + 9);
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line) && !trimmed(line).empty()) return trimmed(line);
    return "UTC";
}

}  // namespace

std::string TimeZone::currentIdentifier() {
    {
        MutexLock lock(overrideMutex);
        if (!overrideIdentifier.empty()) return overrideIdentifier;
    }
    return systemIdentifier();
}

void TimeZone::setCurrentIdentifier(std::string identifier) {
    MutexLock lock(overrideMutex);
    overrideIdentifier = std::move(identifier);
}

}  // namespace orbelan::platform
