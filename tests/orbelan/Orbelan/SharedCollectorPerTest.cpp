// Every test of this program meets the bid-metric collector a new process has. The shared collector outlives a test:
// the records it left waiting, and their delayed post on that test's clock, which ends with it, would hold a later
// test's metrics behind them for good. It goes at the end of each test, and the next use makes a new one.
#include <gtest/gtest.h>

#include "orbelan/Storage/BatchController.h"

namespace orbelan {
namespace {

class FreshCollectorPerTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { BatchController::resetShared(); }
};

const auto* const kFreshCollectorPerTest = [] {
    auto* listener = new FreshCollectorPerTest;  // the listener list owns it
    ::testing::UnitTest::GetInstance()->listeners().Append(listener);
    return listener;
}();

}  // namespace
}  // namespace orbelan
