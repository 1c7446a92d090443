/*
 * Works out whether the host is online, and whether only over a cellular link, from the default
 * routes in the kernel's IPv4 and IPv6 tables. A query looks first for an override, then for a
 * recent cached answer, and otherwise reads both tables and reduces their usable default routes to
 * two booleans. Override and cache share one mutex, which is not held while the files are read.
 */
#include "platform/device/NetworkReachability.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

constexpr unsigned long kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned long kRouteReject = 0x0200;  // RTF_REJECT
constexpr std::size_t kMaxTableBytes = 4 * 1024 * 1024;

Mutex gNetworkReachabilityMutex;
// Kept apart from gOverride because an override of nothing is an answer too: flags() then returns
// nothing instead of reading the tables.
bool gOverridden GUARDED_BY(gNetworkReachabilityMutex) = false;
std::optional<ReachabilityFlags> gOverride GUARDED_BY(gNetworkReachabilityMutex);

// Every event and every bid request asks; the route tables change rarely, so one read serves a
// short while instead of two file reads per call.
constexpr auto kCacheLifetime = std::chrono::seconds(1);
// Needed beside gCachedFlags, since a failed read is cached as well and leaves that empty.
bool gCached GUARDED_BY(gNetworkReachabilityMutex) = false;
std::chrono::steady_clock::time_point gCachedAt GUARDED_BY(gNetworkReachabilityMutex);
std::optional<ReachabilityFlags> gCachedFlags GUARDED_BY(gNetworkReachabilityMutex);

std::optional<std::string> readTable(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text;
    char buffer[4096];
    // The last block usually comes up short and fails the stream, so gcount() is what keeps its
    // bytes.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
        // Tested after appending, so the text can pass the cap by up to one buffer, and its last
        // line may be cut short.
        if (text.size() > kMaxTableBytes) break;
    }
    return text;
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::optional<unsigned long> hexNumber(std::string_view text) {
    unsigned long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole field must be hexadecimal: "0003" gives 3, while "3x" gives nothing and its route
    // is skipped.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

bool allZeros(std::string_view text) { return !text.empty() && text.find_first_not_of('0') == std::string_view::npos; }

// Cellular modems show up as wwan* (MBIM/QMI) or rmnet* (Qualcomm) interfaces.
bool isWirelessWideArea(std::string_view interface) {
    return interface.starts_with("wwan") || interface.starts_with("rmnet");
}

template <class Visit>
void forEachLine(std::string_view text, Visit visit) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        visit(text.substr(start, end - start));
        // Without a final newline this steps one past the end, which also ends the loop.
        start = end + 1;
    }
}

// "Iface Destination Gateway Flags RefCnt Use Metric Mask ..." with a header line.
template <class Note>
void scanIPv4(std::string_view table, Note note) {
    forEachLine(table, [&](std::string_view line) {
        const auto f = splitFields(line);
        if (f.size() < 8 || f[0] == "Iface" || f[0] == "lo") return;
        const auto routeFlags = hexNumber(f[3]);
        if (!routeFlags || !(*routeFlags & kRouteUp) || (*routeFlags & kRouteReject)) return;
        // A default route needs a zero destination and a zero mask: 00000000 with mask 00000080
        // covers only half the addresses and is skipped.
        if (!allZeros(f[1]) || !allZeros(f[7])) return;
        note(f[0]);
    });
}

// "dest prefixlen src srcprefixlen nexthop metric refcnt use flags iface", no header.
template <class Note>
void scanIPv6(std::string_view table, Note note) {
    forEachLine(table, [&](std::string_view line) {
        const auto f = splitFields(line);
        if (f.size() < 10 || f[9] == "lo") return;
        const auto routeFlags = hexNumber(f[8]);
        if (!routeFlags || !(*routeFlags & kRouteUp) || (*routeFlags & kRouteReject)) return;
        // The second field is the prefix length, so ::/0 passes and ::/1 does not.
        if (!allZeros(f[0]) || !allZeros(f[1])) return;
        note(f[9]);
    });
}

}  // namespace

std::optional<ReachabilityFlags> NetworkReachability::flagsFromRouteTables(std::optional<std::string_view> ipv4,
                                                                           std::optional<std::string_view> ipv6) {
    if (!ipv4 && !ipv6) return std::nullopt;
    // Cellular only when every default route leaves over a cellular interface, as a phone reports
    // cellular only while no other network is available.
    bool cellular = false;
    bool other = false;
    auto note = [&](std::string_view interface) { (isWirelessWideArea(interface) ? cellular : other) = true; };
    if (ipv4) scanIPv4(*ipv4, note);
    if (ipv6) scanIPv6(*ipv6, note);
    ReachabilityFlags flags;
    flags.reachable = cellular || other;
    // Routes over wwan0 and eth0 give reachable without isWWAN; wwan0 alone gives both. Readable
    // tables with no default route give flags with reachable false, not nothing.
    flags.isWWAN = cellular && !other;
    return flags;
}

std::optional<ReachabilityFlags> NetworkReachability::flags() {
    const auto now = std::chrono::steady_clock::now();
    {
        MutexLock lock(gNetworkReachabilityMutex);
        if (gOverridden) return gOverride;
        if (gCached && now - gCachedAt < kCacheLifetime) return gCachedFlags;
    }
    const auto ipv4 = readTable("/proc/net/route");
    const auto ipv6 = readTable("/proc/net/ipv6_route");
    const auto flags = flagsFromRouteTables(ipv4 ? std::optional<std::string_view>(*ipv4) : std::nullopt,
                                            ipv6 ? std::optional<std::string_view>(*ipv6) : std::nullopt);
    // Callers that miss the cache together each read the tables. An override set meanwhile is left
    // alone and holds from the next call.
    MutexLock lock(gNetworkReachabilityMutex);
    gCached = true;
    gCachedAt = now;
    gCachedFlags = flags;
    return flags;
}

void NetworkReachability::setFlags(std::optional<ReachabilityFlags> flags) {
    MutexLock lock(gNetworkReachabilityMutex);
    gOverridden = true;
    gOverride = flags;
}

void NetworkReachability::reset() {
    MutexLock lock(gNetworkReachabilityMutex);
    gOverridden = false;
    gOverride.reset();
    // Drops the cached answer too, so the next flags() reads the tables afresh.
    gCached = false;
}

}  // namespace orbelan::platform
