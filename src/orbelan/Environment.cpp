/*
 * Keeps one mutex-guarded record of the environment, an optional host override and the four
 * endpoint texts derived from them. Setters change an input and then rebuild the texts; readers
 * copy the stored result, so a changed input shows only after a rewrite. The record is built on
 * first use, when the environment variable is read. An override from either source must pass the
 * same origin check.
 */
#include "orbelan/Environment.h"

#include <cstdlib>

#include "orbelan/Utils/Helpers.h"
#include "platform/net/URL.h"
#include "platform/thread/Mutex.h"

namespace orbelan {
namespace {

constexpr std::string_view kBatchPath = "/v1/b";
constexpr std::string_view kUnifiedIdPath = "/api/unified-id";
constexpr std::string_view kUnifiedIdHost = "https://uid.orbelan.io";

// Accepts "http(s)://host[:port]" with an optional trailing "/" and returns it without the slash.
std::optional<std::string> normalisedOrigin(std::string_view text) {
    auto url = platform::URL::parse(text);
    if (!url) return std::nullopt;
    auto scheme = url->scheme();
    if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
    if (!url->host() || url->host()->empty() || url->userInfo()) return std::nullopt;
    if (url->query() || url->fragment()) return std::nullopt;
    std::string path = url->path();
    if (!path.empty() && path != "/") return std::nullopt;
    std::string origin = url->absoluteString();
    // The path is exactly "/" and nothing follows it, so this drops that slash; otherwise joining
    // a path would give "//v1/b".
    if (!path.empty()) origin.pop_back();
    return origin;
}

Endpoints endpointsAt(std::string_view origin) {
    std::string base(origin);
    return Endpoints{base, base + std::string(kBatchPath), base, base + std::string(kUnifiedIdPath)};
}

struct EndpointStore {
    platform::Mutex mutex;
    Environment environment GUARDED_BY(mutex) = Environment::production;
    std::optional<std::string> hostOverride GUARDED_BY(mutex);
    Endpoints endpoints GUARDED_BY(mutex);

    EndpointStore() {
        // getenv needs a null-terminated name, which a string_view does not promise, hence the
        // temporary string.
        if (const char* variable = std::getenv(std::string(kEndpointHostOverrideVariable).c_str())) {
            hostOverride = normalisedOrigin(variable);
            if (!hostOverride) {
                sdkPrint("Ignoring ", kEndpointHostOverrideVariable,
                         ": not an http(s) origin such as http://127.0.0.1:8080");
            }
        }
        platform::MutexLock lock(mutex);
        rewrite();
    }

    void rewrite() REQUIRES(mutex) {
        // The override wins over the environment, which stays stored and takes effect again once
        // the override is removed.
        endpoints = hostOverride ? endpointsAt(*hostOverride) : builtInEndpoints(environment);
    }
};

EndpointStore& store() {
    // The first caller builds the instance while concurrent callers wait; nothing its constructor
    // runs may call store() again.
    static EndpointStore instance;
    return instance;
}

}  // namespace

std::optional<Environment> environmentFromRaw(std::int64_t raw) {
    switch (raw) {
        case 0: return Environment::test;
        case 1: return Environment::staging;
        case 2: return Environment::production;
        default: return std::nullopt;
    }
}

Endpoints builtInEndpoints(Environment environment) {
    // The unified-identity URL is the same in each environment.
    std::string unifiedId = std::string(kUnifiedIdHost) + std::string(kUnifiedIdPath);
    switch (environment) {
        case Environment::test:
            return Endpoints{"https://adnetwork.test.orbelan.io", "https://collect.test.orbelan.io/v1/b",
                             "https://indexing.test.orbelan.io", unifiedId};
        case Environment::staging:
            return Endpoints{"https://adnetwork.staging.orbelan.io", "https://collect.staging.orbelan.io/v1/b",
                             "https://indexing.staging.orbelan.io", unifiedId};
        case Environment::production: break;
    }
    // Production also serves as the fallback for a value outside the enumerators.
    return Endpoints{"https://adnetwork.orbelan.io", "https://collect.orbelan.io/v1/b", "https://indexing.orbelan.io",
                     unifiedId};
}

Endpoints currentEndpoints() {
    auto& s = store();
    platform::MutexLock lock(s.mutex);
    return s.endpoints;
}

// Each getter takes its own snapshot; use one currentEndpoints() call when several texts must
// match.
std::string adNetworkBaseURL() { return currentEndpoints().adNetworkBaseURL; }
std::string batchEndpointURL() { return currentEndpoints().batchEndpointURL; }
std::string videoIndexingBaseURL() { return currentEndpoints().videoIndexingBaseURL; }
std::string unifiedIdURL() { return currentEndpoints().unifiedIdURL; }

Environment currentEnvironment() {
    auto& s = store();
    platform::MutexLock lock(s.mutex);
    return s.environment;
}

void setCurrentEnvironment(Environment environment) {
    {
        auto& s = store();
        platform::MutexLock lock(s.mutex);
        s.environment = environment;
    }
    // The block above has released the mutex, which updateEndpoints() takes itself.
    updateEndpoints();
}

void updateEndpoints() {
    auto& s = store();
    platform::MutexLock lock(s.mutex);
    s.rewrite();
}

std::optional<std::string> endpointHostOverride() {
    auto& s = store();
    platform::MutexLock lock(s.mutex);
    return s.hostOverride;
}

bool setEndpointHostOverride(std::optional<std::string> origin) {
    // Stays empty when origin is absent, which clears the override below; a refused origin returns
    // before any stored value changes.
    std::optional<std::string> normalised;
    if (origin) {
        normalised = normalisedOrigin(*origin);
        if (!normalised) return false;
    }
    auto& s = store();
    platform::MutexLock lock(s.mutex);
    s.hostOverride = std::move(normalised);
    // Rewriting under the same lock lets readers see the override and its texts change together.
    s.rewrite();
    return true;
}

}  // namespace orbelan
