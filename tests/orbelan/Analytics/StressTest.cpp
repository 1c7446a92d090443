#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AnalyticsTestSupport.h"

namespace orbelan {
namespace {

using namespace testsupport;

// Changes each event it sees and counts them.
class Counting final : public Plugin {
public:
    explicit Counting(PluginType type) : type_(type) {}
    PluginType type() const override { return type_; }
    EventPtr<RawEvent> execute(EventPtr<RawEvent> event) override {
        seen.fetch_add(1, std::memory_order_relaxed);
        return marked(event, "c");
    }
    std::atomic<int> seen{0};

private:
    PluginType type_;
};

TEST(AnalyticsStress, PluginsComeAndGoWhileFourThreadsProcessEvents) {
    auto engine = Analytics::make(configuration(false, false));
    auto destination = engine->add(std::make_shared<RecordingDestination>("D", std::make_shared<CallLog>()));
    engine->manuallyEnableDestination(*destination);
    auto steady = engine->add(std::make_shared<Counting>(PluginType::after));

    constexpr int kEventsPerThread = 2000;
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kEventsPerThread; ++i) engine->process(TrackEvent());
        });
    }
    go.store(true);
    int changes = 0;
    for (int round = 0; round < 300; ++round) {
        auto before = engine->add(std::make_shared<Counting>(PluginType::before));
        auto own = destination->add(std::make_shared<Counting>(PluginType::enrichment));
        auto target = std::make_shared<RecordingTarget>(std::make_shared<CallLog>());
        engine->add(target, LoggingType({LoggingType::LogDestination::log}));
        engine->remove(before);
        destination->remove(own);
        engine->setEnabled(true);
        changes += 3;
    }
    for (auto& worker : workers) worker.join();

    EXPECT_EQ(steady->seen.load(), 4 * kEventsPerThread);
    EXPECT_EQ(changes, 900);
    EXPECT_TRUE(engine->timeline()->mediator(PluginType::before).plugins().size() >= 2u);  // Context, DeviceToken
    drainMainQueue();
}

}  // namespace
}  // namespace orbelan
