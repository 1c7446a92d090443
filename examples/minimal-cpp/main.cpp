// The smallest C++ host: start the kit, track an event, flush it, shut down. Its endpoints and data folder
// come from the environment (ORBELAN_ENDPOINT_HOST_OVERRIDE, ORBELAN_SANDBOX).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "orbelan/Core/SDKVersion.h"
#include "orbelan/Orbelan.h"

int main() {
    using orbelan::Orbelan;
    using namespace std::chrono_literals;
    std::printf("OrbelanUniversalSDK %s\n", orbelan::sdkVersion().c_str());

    Orbelan::start(Orbelan::Config("minimal-cpp-host"));  // this thread is now the kit's main thread
    Orbelan::track("Example Started", orbelan::PlatformDictionary{{"language", orbelan::PlatformValue("C++")}});
    std::printf("tracked \"Example Started\"\n");

    // The kit's main-thread work runs while the host drains the main queue. This host waits for no answer from the
    // network (Orbelan::runMainQueueUntil would): draining what waits now is enough, and shutdown sends the events.
    Orbelan::runMainQueueUntilIdle(1s);
    // Entering the background is what makes the kit upload its stored events.
    Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
    Orbelan::runMainQueueUntilIdle(1s);

    // false when events stay on disk for the next start (no collector took them: a line says why), or when the
    // time ran out.
    const bool delivered = Orbelan::shutdown();
    std::printf("shutdown: %s\n", delivered ? "every event sent" : "events stay on disk for the next start");
    return EXIT_SUCCESS;
}
