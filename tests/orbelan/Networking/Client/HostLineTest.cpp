// The host line: no more requests of a lane start than its width, the next starts as a place frees, and a shutdown
// gives up the waiting entries of its group and no others. A start that throws or withdraws leaves the line working.
#include "orbelan/Networking/Client/HostLine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orbelan {
namespace {

// Entries that note when they start and keep their places until the test lets them go.
struct Recorder {
    std::vector<std::string> started;
    std::vector<std::string> withdrawn;
    std::vector<HostLine::Slot> places;

    // Lets every held place go; the entries they start note theirs anew.
    void release() {
        auto gone = std::exchange(places, {});
        gone.clear();
    }
    HostLine::Entry entry(std::string name, const void* group = nullptr) {
        return HostLine::Entry{[this, name](HostLine::Slot slot) {
                                   started.push_back(name);
                                   places.push_back(std::move(slot));
                               },
                               [this, name] { withdrawn.push_back(name); }, group};
    }
};

HostLine::Lane laneOf(const void* network, const std::string& url) {
    return HostLine::lane(network, platform::URL::parse(url));
}

TEST(HostLineTest, ALaneStartsNoMoreThanItsWidthAndTheNextAsAPlaceFrees) {
    HostLine line;
    Recorder recorder;
    const int network = 0;
    const auto collector = laneOf(&network, "http://127.0.0.1:8080/v1/b");
    line.add(collector, 2, {recorder.entry("a"), recorder.entry("b"), recorder.entry("c"), recorder.entry("d")});
    EXPECT_EQ(recorder.started, (std::vector<std::string>{"a", "b"}));
    // Another host, or the same host on another network, has places of its own.
    line.add(laneOf(&network, "http://127.0.0.1:9090/"), 2, {recorder.entry("other-host")});
    const int otherNetwork = 0;
    line.add(laneOf(&otherNetwork, "http://127.0.0.1:8080/"), 2, {recorder.entry("other-network")});
    EXPECT_EQ(recorder.started, (std::vector<std::string>{"a", "b", "other-host", "other-network"}));

    // A place is held while any copy of it is: the next waiting entry starts once the last goes, in order.
    auto copy = recorder.places.front();
    recorder.places.erase(recorder.places.begin());
    EXPECT_EQ(recorder.started.size(), 4u);
    copy = HostLine::Slot();
    EXPECT_EQ(recorder.started.back(), "c");
    recorder.release();
    EXPECT_EQ(recorder.started.back(), "d");
}

TEST(HostLineTest, AStartThatSendsNothingPassesItsPlaceOn) {
    HostLine line;
    std::vector<std::string> started;
    const int network = 0;
    const auto lane = laneOf(&network, "https://Collector.example/v1/b");
    // Its request could not be made: the place goes at once, from inside the start.
    HostLine::Entry failing{[&](HostLine::Slot) { started.push_back("failing"); }, nullptr, nullptr};
    HostLine::Slot kept;
    HostLine::Entry keeping{[&](HostLine::Slot slot) {
                                started.push_back("keeping");
                                kept = std::move(slot);
                            },
                            nullptr, nullptr};
    // The same host and port however they are written.
    line.add(lane, 1, {std::move(failing)});
    line.add(laneOf(&network, "https://collector.example:443/"), 1, {std::move(keeping)});
    EXPECT_EQ(started, (std::vector<std::string>{"failing", "keeping"}));
    EXPECT_TRUE(kept);
}

TEST(HostLineTest, OneHostHoweverWrittenHoldsOnePlace) {
    struct Case {
        const char* first;
        const char* second;
        bool sameHost;
    };
    const std::vector<Case> cases = {
        {"https://Collector.example/v1/b", "https://collector.example:443/", true},
        {"http://collector.EXAMPLE:80/v1/b", "http://Collector.example/", true},
        {"https://collector.example/", "https://collector.example:8443/", false},
        {"http://collector.example/", "https://collector.example/", false},
    };
    const int network = 0;
    for (const auto& [first, second, sameHost] : cases) {
        SCOPED_TRACE(std::string(first) + " then " + second);
        HostLine line;
        Recorder recorder;
        line.add(laneOf(&network, first), 1, {recorder.entry("first")});
        line.add(laneOf(&network, second), 1, {recorder.entry("second")});
        // The second waits for the first's place only when both name the same host and port.
        EXPECT_EQ(recorder.started.size(), sameHost ? 1u : 2u);
        recorder.release();
        EXPECT_EQ(recorder.started, (std::vector<std::string>{"first", "second"}));
    }
}

TEST(HostLineTest, AStartThatThrowsFreesItsPlaceAndTheLineGoesOn) {
    HostLine line;
    Recorder recorder;
    const int network = 0;
    const auto collector = laneOf(&network, "http://127.0.0.1:8080/");
    HostLine::Entry throwing{[](HostLine::Slot) { throw std::runtime_error("no request"); }, nullptr, nullptr};
    std::vector<HostLine::Entry> entries;
    entries.push_back(std::move(throwing));
    entries.push_back(recorder.entry("a"));
    entries.push_back(recorder.entry("b"));
    // The next entry takes the thrown-out one's place before the exception reaches the caller.
    EXPECT_THROW(line.add(collector, 1, std::move(entries)), std::runtime_error);
    EXPECT_EQ(recorder.started, (std::vector<std::string>{"a"}));
    // The same thread still starts entries: as a place frees, and as one is added.
    recorder.release();
    EXPECT_EQ(recorder.started, (std::vector<std::string>{"a", "b"}));
    recorder.release();
    line.add(collector, 1, {recorder.entry("c")});
    EXPECT_EQ(recorder.started, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(HostLineTest, WithdrawingGivesUpOnlyTheWaitingEntriesOfItsGroup) {
    // Withdrawn once the first has started, or by the first's own start (a shutdown that began meanwhile, say),
    // which gives the others up without waiting for itself.
    for (const bool fromTheStart : {false, true}) {
        SCOPED_TRACE(fromTheStart ? "withdrawn by the running entry's start" : "withdrawn after it started");
        HostLine line;
        Recorder recorder;
        const int network = 0;
        const char uploads = 0;
        const auto collector = laneOf(&network, "http://127.0.0.1:8080/");
        auto running = recorder.entry("running", &uploads);
        if (fromTheStart) {
            running.start = [&, start = std::move(running.start)](HostLine::Slot slot) {
                start(std::move(slot));
                line.withdraw(&uploads);
            };
        }
        line.add(collector, 1,
                 {std::move(running), recorder.entry("upload", &uploads), recorder.entry("post"),
                  recorder.entry("upload-2", &uploads)});
        if (!fromTheStart) line.withdraw(&uploads);
        EXPECT_EQ(recorder.withdrawn, (std::vector<std::string>{"upload", "upload-2"}));
        // The running one keeps its place; once it ends, the next of the others starts.
        EXPECT_EQ(recorder.started, (std::vector<std::string>{"running"}));
        recorder.release();
        EXPECT_EQ(recorder.started, (std::vector<std::string>{"running", "post"}));
    }
}

}  // namespace
}  // namespace orbelan
