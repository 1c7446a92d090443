#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AnalyticsTestSupport.h"
#include "orbelan/Analytics/Logging/OrbelanLog.h"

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
    auto calls = std::make_shared<CallLog>();
    auto destination = engine->add(std::make_shared<RecordingDestination>("D", calls));
    engine->manuallyEnableDestination(*destination);
    auto steady = engine->add(std::make_shared<Counting>(PluginType::after));
    const auto startUpBefore = engine->timeline()->mediator(PluginType::before).plugins();  // Context, DeviceToken
    ASSERT_GE(startUpBefore.size(), 2u);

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
    std::shared_ptr<LogTarget> firstTarget;
    for (int round = 0; round < 300; ++round) {
        auto before = engine->add(std::make_shared<Counting>(PluginType::before));
        auto own = destination->add(std::make_shared<Counting>(PluginType::enrichment));
        auto target = std::make_shared<RecordingTarget>(std::make_shared<CallLog>());
        engine->add(target, LoggingType({LoggingType::LogDestination::log}));
        if (round == 0) firstTarget = target;
        engine->remove(before);
        destination->remove(own);
        engine->setEnabled(true);
    }
    for (auto& worker : workers) worker.join();

    // Every event passed every phase once, whatever came and went meanwhile.
    EXPECT_EQ(steady->seen.load(), 4 * kEventsPerThread);
    std::size_t delivered = 0;
    for (const auto& call : calls->calls()) delivered += call.rfind("D.track:", 0) == 0 ? 1 : 0;
    EXPECT_EQ(delivered, static_cast<std::size_t>(4 * kEventsPerThread));
    // What came went: the start-up plugins are back as they were, the destination holds none of its own,
    // and of the 300 targets of one class only the first was taken (in the system log's place: same type).
    EXPECT_EQ(engine->timeline()->mediator(PluginType::before).plugins(), startUpBefore);
    std::size_t own = 0;
    destination->apply([&](const std::shared_ptr<Plugin>&) { ++own; });
    EXPECT_EQ(own, 0u);
    const auto log = engine->find<OrbelanLog>();
    ASSERT_NE(log, nullptr);
    const auto targets = log->loggingMediator();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets.begin()->second, firstTarget);
    drainMainQueue();
}

}  // namespace
}  // namespace orbelan
