// Uses a little of every part of the kit's public headers and checks what it gets; exits 0 when all holds.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Core/SDKVersion.h"
#include "orbelan/Environment.h"
#include "orbelan/Networking/AdRequest.h"
#include "platform/dispatch/RunLoop.h"

namespace {

struct Context {
    std::string section;
    template <class C>
    void code(C& c) {
        c("section", section);
    }
};

bool check(bool holds, const char* what) {
    if (!holds) std::fprintf(stderr, "consumer: %s does not hold\n", what);
    return holds;
}

}  // namespace

int main() {
    bool ok = check(!orbelan::sdkVersion().empty(), "a version");

    orbelan::AdRequest request(Context{"sport"});
    ok &= check(request.context() && request.context()->value<std::string>("section") == "sport",
                "the ad request's context");

    auto failure = orbelan::Result<int>::failure(orbelan::OrbelanSDKError::generalError(
        orbelan::OrbelanSDKError::GeneralErrorReason::coreError("No available Ad")));
    ok &= check(failure.isFailure() && failure.error().errorDescription() == "No available Ad", "an error's text");

    ok &= check(orbelan::setEndpointHostOverride("http://127.0.0.1:9"), "the endpoint override");
    ok &= check(orbelan::batchEndpointURL().rfind("http://127.0.0.1:9/", 0) == 0, "the overridden endpoint");

    ok &= check(orbelan::platform::RunLoop::main().runUntilIdle(std::chrono::seconds(1)), "an idle main queue");

    std::printf("consumer of OrbelanUniversalSDK %s: %s\n", orbelan::sdkVersion().c_str(), ok ? "ok" : "FAILED");
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
