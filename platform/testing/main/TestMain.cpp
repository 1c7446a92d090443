// The test programs' entry point: gtest's own, plus an end that stops the kit's shared threads
// before static objects are destroyed, so that work still finishing when the last test returns
// (a late answer's completion, say) never runs against torn-down statics.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/dispatch/Shutdown.h"

namespace {

class KitThreadsEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (!orbelan::platform::shutdownThreads()) std::fprintf(stderr, "kit threads still busy at exit\n");
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new KitThreadsEnvironment);
    return RUN_ALL_TESTS();
}
