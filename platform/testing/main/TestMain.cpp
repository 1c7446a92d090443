// The test programs' entry point: gtest's own, plus an end that stops the kit's shared threads
// before static objects are destroyed, so that work still finishing when the last test returns
// (a late answer's completion, say) never runs against torn-down statics.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "platform/dispatch/Shutdown.h"
#include "platform/testing/ThreadCount.h"
#include "platform/thread/ThreadName.h"

namespace {

class KitThreadsEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        // A network thread may still finish a transfer after the last test returned and hand its completion
        // to a queue, which would start a worker again among torn-down statics: let it end first.
        orbelan::testing::threadCountNamedSettlingAt(orbelan::platform::kNetworkThreadName, 0, std::chrono::seconds(5));
        if (!orbelan::platform::shutdownThreads()) std::fprintf(stderr, "kit threads still busy at exit\n");
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new KitThreadsEnvironment);
    return RUN_ALL_TESTS();
}
