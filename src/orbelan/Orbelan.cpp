#include "orbelan/Orbelan.h"

#include "platform/dispatch/Shutdown.h"

namespace orbelan {

Orbelan::Environment Orbelan::environment() { return currentEnvironment(); }

void Orbelan::setEnvironment(Environment environment) { setCurrentEnvironment(environment); }

bool Orbelan::setEnvironment(std::int64_t raw) {
    auto environment = environmentFromRaw(raw);
    if (!environment) return false;
    setCurrentEnvironment(*environment);
    return true;
}

void Orbelan::updateEndpoints() { orbelan::updateEndpoints(); }

bool Orbelan::shutdown(std::chrono::milliseconds bound) { return platform::shutdownThreads(bound); }

}  // namespace orbelan
