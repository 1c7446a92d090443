#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orbelan/VAST/TrackingRequester.h"
#include "orbelan/VAST/VastClient.h"
#include "orbelan/VAST/VastTestSupport.h"
#include "platform/testing/SilentPort.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/time/Clock.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;
using platform::URL;

URL parsedURL(const std::string& text) {
    auto parsed = URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : URL();
}

using test::HookRecorder;
using test::texts;

class TrackingRequests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.route("GET", "/imp", testing::ScriptedResponse{});
    }
    void TearDown() override { server.stop(); }

    testing::TestHTTPServer server;
};

TEST_F(TrackingRequests, OneGetPerURLInOrderThenOneHookCallWithTheLabel) {
    HookRecorder hook;
    auto first = parsedURL(server.url("/imp?n=1"));
    auto second = parsedURL(server.url("/imp?n=2"));

    track({first, second, first}, "IMPRESSIONS");

    // The hook runs before the call returns, whatever the network does.
    auto calls = hook.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].label, "IMPRESSIONS");
    EXPECT_EQ(calls[0].urls, texts({first, second, first}));

    ASSERT_TRUE(server.waitForRequests(3, 10s));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    std::vector<std::string> queries;
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, "/imp");
        EXPECT_TRUE(request.body.empty());
        queries.push_back(request.query);
    }
    // A repeated URL is requested again, not folded into one.
    std::sort(queries.begin(), queries.end());
    EXPECT_EQ(queries, (std::vector<std::string>{"n=1", "n=1", "n=2"}));
}

TEST_F(TrackingRequests, MissingLabelAndEmptyListStillReachTheHook) {
    HookRecorder hook;
    track({parsedURL(server.url("/imp"))});
    track({}, "ERROR");

    auto calls = hook.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].label, "UNKNOWN");
    EXPECT_EQ(calls[0].urls.size(), 1u);
    EXPECT_EQ(calls[1].label, "ERROR");
    EXPECT_TRUE(calls[1].urls.empty());
    ASSERT_TRUE(server.waitForRequests(1, 10s));
}

TEST_F(TrackingRequests, URLsThatAreNotHttpAreSkippedAndLeftOutOfTheHook) {
    HookRecorder hook;
    auto skippedBefore = TrackingRequester::shared()->skippedCount();
    std::vector<URL> urls = {parsedURL("file:///etc/passwd"), parsedURL("ftp://127.0.0.1/x"),
                             parsedURL("relative/path"), parsedURL("gopher://127.0.0.1:1/"),
                             parsedURL(server.url("/imp?last"))};

    track(urls, "CLICK TRACKING");

    // The hook hears only of what was sent.
    ASSERT_EQ(hook.calls().size(), 1u);
    EXPECT_EQ(hook.calls()[0].urls, texts({urls.back()}));
    EXPECT_EQ(TrackingRequester::shared()->skippedCount() - skippedBefore, 4u);
    ASSERT_TRUE(server.waitForRequests(1, 10s));
    EXPECT_EQ(server.requests()[0].query, "last");
}

TEST_F(TrackingRequests, HookCanBeReplacedFromInsideItselfAndFromOtherThreads) {
    std::atomic<int> calls{0};
    VastClient::setTrackingLogOutput([&](const std::string&, const std::vector<URL>&) {
        ++calls;
        VastClient::setTrackingLogOutput(nullptr);  // must not deadlock
    });
    track({}, "A");
    track({}, "B");
    EXPECT_EQ(calls.load(), 1);

    std::atomic<bool> stop{false};
    std::thread setter([&] {
        while (!stop) {
            VastClient::setTrackingLogOutput([&](const std::string&, const std::vector<URL>&) { ++calls; });
            VastClient::setTrackingLogOutput(nullptr);
        }
    });
    for (int i = 0; i < 2000; ++i) track({}, "RACE");
    stop = true;
    setter.join();
    VastClient::setTrackingLogOutput(nullptr);
}

TEST_F(TrackingRequests, ConcurrencyAndWaitingLineAreBounded) {
    std::atomic<int> current{0};
    std::atomic<int> highest{0};
    server.route("GET", "/slow", [&](const testing::RecordedRequest&) {
        int now = ++current;
        int seen = highest.load();
        while (now > seen && !highest.compare_exchange_weak(seen, now)) {}
        std::this_thread::sleep_for(100ms);
        --current;
        return testing::ScriptedResponse{};
    });

    // No request stalls within the test, however slow a loaded machine makes them: a stalled one would give
    // its slot to a third.
    TrackingRequester requester({.maxConcurrent = 2, .maxQueued = 3, .stallInterval = 3600});
    std::vector<URL> urls;
    for (int i = 0; i < 10; ++i) urls.push_back(parsedURL(server.url("/slow?n=" + std::to_string(i))));
    requester.enqueue(urls);

    // Ten asked for, three waited, seven found the line full.
    EXPECT_EQ(requester.droppedCount(), 7u);
    ASSERT_TRUE(server.waitForRequests(3, 10s));
    for (int i = 0; i < 1000 && requester.finishedCount() < 3; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(requester.finishedCount(), 3u);
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(highest.load(), 2);
}

TEST_F(TrackingRequests, TenThousandURLsReturnAtOnceAndOnlyTheLineIsKept) {
    TrackingRequester requester({.maxConcurrent = 4, .maxQueued = 100});
    std::vector<URL> urls(10000, parsedURL(server.url("/imp")));
    requester.enqueue(urls);
    EXPECT_EQ(requester.droppedCount(), 9900u);
    ASSERT_TRUE(server.waitForRequests(100, 20s));
}

// Collects what a batch's callback was given, and from which call.
struct StartedLog {
    std::mutex mutex;
    std::vector<std::vector<std::string>> batches;

    TrackingRequester::Started callback() {
        return [this](std::vector<URL> sent) {
            std::lock_guard lock(mutex);
            batches.push_back(texts(sent));
        };
    }
    std::vector<std::vector<std::string>> taken() {
        std::lock_guard lock(mutex);
        return batches;
    }
};

TEST_F(TrackingRequests, ADeadHostDelaysNoOtherHost) {
    // A hostile document's forty error URLs name a host that never answers; another ad's impression, on
    // another host, still goes out at once.
    testing::TestHTTPServer dead;
    ASSERT_TRUE(dead.start());
    dead.route("GET", "/e", testing::ScriptedResponse{}.after(60s));
    StartedLog log;
    TrackingRequester requester({.maxConcurrent = 16, .maxQueued = 2048});
    std::vector<URL> errors;
    for (int i = 0; i < 40; ++i) errors.push_back(parsedURL(dead.url("/e?n=" + std::to_string(i))));
    requester.enqueue(errors, log.callback());
    ASSERT_TRUE(dead.waitForRequests(1, 10s));

    const URL impression = parsedURL(server.url("/imp?ad=2"));
    requester.enqueue({impression}, log.callback());
    ASSERT_TRUE(server.waitForRequests(1, 10s));
    // The impression started inside its call; the dead host's batch still has URLs waiting for a slot.
    auto batches = log.taken();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], texts({impression}));
    EXPECT_EQ(requester.droppedCount(), 0u);
    dead.stop();
}

// A loopback port on which every request stalls; checked, as a test without one would prove nothing.
std::unique_ptr<testing::SilentPort> silentPort() {
    auto port = std::make_unique<testing::SilentPort>();
    EXPECT_NE(port->port(), 0) << "no silent loopback port";
    return port;
}

TEST_F(TrackingRequests, StalledHostsLeaveASlotForAHostWithNothingOnTheWire) {
    // Twelve hosts that never answer, or one such host written twelve ways, each asked for more requests
    // than all the slots together; another ad's impression still starts inside its own call.
    std::vector<std::unique_ptr<testing::SilentPort>> ports;
    std::vector<std::string> twelveHosts;
    for (int i = 0; i < 12; ++i) {
        ports.push_back(silentPort());
        twelveHosts.push_back("http://127.0.0.1:" + std::to_string(ports.back()->port()));
    }
    std::vector<std::string> twelveSpellings;
    for (const char* scheme : {"http", "HTTP", "Http", "hTtP"}) {
        for (const char* user : {"", "u@", "u:p@"}) {
            twelveSpellings.push_back(std::string(scheme) + "://" + user +
                                      "127.0.0.1:" + std::to_string(ports[0]->port()));
        }
    }
    const struct {
        const char* what;
        const std::vector<std::string>& hosts;
    } cases[] = {{"twelve hosts", twelveHosts}, {"one host written twelve ways", twelveSpellings}};
    int impressions = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrackingRequester requester;  // the default limits
        StartedLog log;
        std::vector<URL> stalled;
        for (int n = 0; n < 8; ++n) {
            for (const auto& host : c.hosts) stalled.push_back(parsedURL(host + "/e?n=" + std::to_string(n)));
        }
        requester.enqueue(stalled, log.callback());

        const URL impression = parsedURL(server.url("/imp?ad=" + std::to_string(++impressions)));
        requester.enqueue({impression}, log.callback());
        // Only the impression's batch has started in full; the stalled hosts' requests still wait.
        auto batches = log.taken();
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(batches[0], texts({impression}));
        EXPECT_EQ(requester.droppedCount(), 0u);
        ASSERT_TRUE(server.waitForRequests(impressions, 10s));
    }
}

// Open file descriptors of the process: its sockets among them.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// One loopback address written in 64 ways that resolvers read as that address: decimal, octal and hex parts.
std::vector<std::string> numericSpellingsOfLoopback() {
    std::vector<std::string> spellings;
    for (const char* first : {"127", "0177", "0x7f", "0X7F"}) {
        for (const char* second : {"0", "00"}) {
            for (const char* third : {"0", "0x0"}) {
                for (const char* last : {"1", "01", "0x1", "001"})
                    spellings.push_back(std::string(first) + "." + second + "." + third + "." + last);
            }
        }
    }
    return spellings;
}

TEST_F(TrackingRequests, APingToALiveHostLeavesHoweverManyHostsStall) {
    // Hosts that accept a connection and never answer, as many as a hostile document or a black-holing
    // firewall gives, all at once or a dozen first and the others later, as tracking URLs or as other
    // callers' jobs; then an impression on a host that answers. It leaves long before the stalled
    // requests' time-out, and the stalled hosts hold no more than the bounded connections.
    std::vector<std::unique_ptr<testing::SilentPort>> ports;
    for (int i = 0; i < 1000; ++i) ports.push_back(silentPort());
    std::vector<std::string> hosts;
    for (const auto& port : ports) hosts.push_back("http://127.0.0.1:" + std::to_string(port->port()));
    std::vector<std::string> spellings;
    for (const auto& spelling : numericSpellingsOfLoopback())
        spellings.push_back("http://" + spelling + ":" + std::to_string(ports[0]->port()));

    enum class Kind { urls, jobs };
    const struct {
        const char* what;
        std::size_t hosts;
        bool staged;  // twelve hosts with eight requests each first, the others with two each later
        Kind kind;
        bool spelled = false;
    } cases[] = {
        {"64 hosts at once", 64, false, Kind::urls},
        {"200 hosts at once", 200, false, Kind::urls},
        {"1,000 hosts at once", 1000, false, Kind::urls},
        {"12 hosts, then 52 more", 64, true, Kind::urls},
        {"12 hosts, then 188 more", 200, true, Kind::urls},
        {"12 hosts, then 988 more", 1000, true, Kind::urls},
        {"one host written 64 ways", 64, false, Kind::urls, true},
        {"one host written 64 ways, staged", 64, true, Kind::urls, true},
        {"64 hosts' jobs", 64, false, Kind::jobs},
        {"1,000 hosts' jobs", 1000, false, Kind::jobs},
        {"12 hosts' jobs, then 188 more", 200, true, Kind::jobs},
        {"one host written 64 ways, jobs", 64, true, Kind::jobs, true},
    };
    const std::size_t descriptorsBefore = openDescriptors();
    int impressions = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TrackingRequester::Limits limits;  // the default ones
        auto requester = std::make_unique<TrackingRequester>(limits);
        // Jobs stand for other callers' pings that never end; each holds its slot until it is cancelled. A job
        // the worker starts while the requester goes away may outlive the case, so the counts are shared.
        struct JobCounts {
            std::atomic<std::size_t> held{0};
            std::atomic<std::size_t> most{0};
        };
        const auto counts = std::make_shared<JobCounts>();
        auto stalledJob = [counts] {
            return [counts](TrackingRequester::Finish finish) -> TrackingRequester::Cancel {
                const std::size_t held = ++counts->held;
                std::size_t most = counts->most.load();
                while (held > most && !counts->most.compare_exchange_weak(most, held)) {}
                return [counts, finish] {
                    --counts->held;
                    finish();
                };
            };
        };
        const auto& names = c.spelled ? spellings : hosts;
        auto send = [&](std::size_t from, std::size_t to, int perHost) {
            std::vector<URL> urls;
            for (int n = 0; n < perHost; ++n) {
                for (std::size_t i = from; i < to; ++i) {
                    const URL url = parsedURL(names[i % names.size()] + "/e?n=" + std::to_string(n));
                    if (c.kind == Kind::jobs) {
                        requester->enqueueJob(url, stalledJob());
                    } else {
                        urls.push_back(url);
                    }
                }
            }
            // Reported batches start inside the call, as the tracking hook's do.
            if (!urls.empty()) requester->enqueue(urls, [](std::vector<URL>) {});
        };
        if (c.staged) {
            send(0, 12, 8);
            send(12, c.hosts, 2);
        } else {
            send(0, c.hosts, 2);
        }
        if (c.kind == Kind::jobs) {
            for (int i = 0; i < 5000 && counts->held < limits.maxConcurrent; ++i) std::this_thread::sleep_for(1ms);
        }

        const URL impression = parsedURL(server.url("/imp?ad=" + std::to_string(++impressions)));
        requester->enqueue({impression});
        EXPECT_TRUE(server.waitForRequests(impressions, 5s)) << "the impression waits behind the stalled hosts";
        EXPECT_LE(openDescriptors(), descriptorsBefore + limits.maxConcurrent + limits.maxStalled + 16);
        EXPECT_LE(counts->most.load(), limits.maxConcurrent + limits.maxStalled);
        requester.reset();  // cancels what still stalls
    }
}

TEST_F(TrackingRequests, ALiveHostsPingLeavesWithinAStallIntervalWhileSilentHostsKeepTheSharedLineFull) {
    // More requests to hosts that never answer than the shared line holds, from many hosts with short lines
    // or a few with long ones, topped up before the ping of a host that answers and again while it waits, as
    // a player keeps pinging dead hosts. The ping gets into the full line and leaves at the first stall
    // check; the clock stands still after it, so no later check can be what sends it.
    std::vector<std::unique_ptr<testing::SilentPort>> ports;
    for (int i = 0; i < 1100; ++i) ports.push_back(silentPort());
    const struct {
        const char* what;
        std::size_t hosts;
        int perHost;
        std::size_t onWire;  // all the slots, or those that leave a quarter for hosts with nothing on the wire
    } cases[] = {{"1,100 hosts with two each", 1100, 2, 64}, {"12 hosts with 200 each", 12, 200, 48}};
    platform::ScopedManualClock clock;
    const TrackingRequester::Limits limits;  // the default ones
    const auto stallInterval =
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(limits.stallInterval));
    int pings = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int run = 0; run < 5; ++run) {
            TrackingRequester requester(limits);
            std::size_t asked = 0;
            auto flood = [&](int perHost) {
                std::vector<URL> urls;
                for (int n = 0; n < perHost; ++n) {
                    for (std::size_t i = 0; i < c.hosts; ++i)
                        urls.push_back(parsedURL("http://127.0.0.1:" + std::to_string(ports[i]->port()) +
                                                 "/e?n=" + std::to_string(n)));
                }
                asked += urls.size();
                // Reported, so that what can start does inside the call, as the tracking hook's batches do.
                requester.enqueue(urls, [](std::vector<URL>) {});
            };
            flood(c.perHost);
            flood(c.perHost);
            ASSERT_GT(asked, 2100u);
            EXPECT_EQ(requester.unfinishedCount(), limits.maxQueued + c.onWire) << "the line is full";

            requester.enqueue({parsedURL(server.url("/imp?ping=" + std::to_string(++pings)))});
            ++asked;
            flood(c.perHost);
            clock.advance(stallInterval);
            EXPECT_TRUE(server.waitForRequests(pings, 10s))
                << "run " << run << ": the ping did not leave; dropped " << requester.droppedCount() << ", ended "
                << requester.finishedCount() << " of " << asked;
            // Every request asked for waits, is on the wire, has ended or was dropped, and is counted once; read
            // once the ping has ended, as nothing else ends by itself.
            auto counted = [&] {
                return requester.droppedCount() + requester.unfinishedCount() + requester.finishedCount();
            };
            for (int i = 0; i < 10000 && counted() != asked; ++i) std::this_thread::sleep_for(1ms);
            EXPECT_EQ(counted(), asked);
        }
    }
}

// Logs the label of each batch reported with nothing sent: with no slot to start in, the dropped ones.
struct DropLog {
    std::mutex mutex;
    std::vector<std::string> labels;

    TrackingRequester::Started callback(std::string label) {
        return [this, label = std::move(label)](std::vector<URL> sent) {
            std::lock_guard lock(mutex);
            if (sent.empty()) labels.push_back(label);
        };
    }
    // The labels once count are logged, sorted.
    std::vector<std::string> waitFor(std::size_t count) {
        for (int i = 0; i < 10000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (labels.size() >= count) {
                    auto sorted = labels;
                    std::sort(sorted.begin(), sorted.end());
                    return sorted;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        std::lock_guard lock(mutex);
        return labels;
    }
};

TEST(TrackingLines, AFullSharedLineMakesRoomForAShorterLineAndTellsOfTheRequestItDropped) {
    // Each step asks for one URL ("a1": a request to host a) as a batch of its own; nothing starts, so the
    // batches reported are those dropped, whether refused at once or pushed out later.
    const struct {
        const char* what;
        std::size_t maxQueued;
        std::vector<std::string> steps;
        std::vector<std::string> dropped;
    } cases[] = {
        {"a host with nothing waiting takes the longest line's oldest place", 3, {"a1", "a2", "b1", "c1"}, {"a1"}},
        {"so does a shorter line", 4, {"a1", "a2", "a3", "b1", "b2"}, {"a1"}},
        {"the host of the longest line is refused", 3, {"a1", "a2", "b1", "a3"}, {"a3"}},
        {"of equal lines, the one that reached its length first gives", 2, {"a1", "b1", "c1", "b2"}, {"a1", "b2"}},
        {"one line after another", 3, {"a1", "a2", "a3", "b1", "c1", "d1"}, {"a1", "a2", "b1"}},
        {"nothing may wait", 0, {"a1", "b1"}, {"a1", "b1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrackingRequester requester({.maxConcurrent = 0, .maxQueued = c.maxQueued});
        DropLog log;
        for (const auto& step : c.steps)
            requester.enqueue({parsedURL("http://" + step.substr(0, 1) + ".example/" + step)}, log.callback(step));
        EXPECT_EQ(log.waitFor(c.dropped.size()), c.dropped);
        EXPECT_EQ(requester.droppedCount(), c.dropped.size());
        EXPECT_EQ(requester.unfinishedCount(), c.steps.size() - c.dropped.size());
    }
}

TEST(TrackingLanes, OneHostIsOneLaneHoweverItIsWritten) {
    const struct {
        const char* first;
        const char* second;
        bool oneLane;
    } cases[] = {
        {"http://dead.example/a", "HTTP://dead.example/b", true},
        {"http://dead.example/a", "http://DEAD.Example/b", true},
        {"http://dead.example/a", "http://dead.example:80/b", true},
        {"http://dead.example/a", "http://dead.example:080/b", true},
        {"http://dead.example/a", "http://dead.example:/b", true},
        {"http://dead.example/a", "http://user@dead.example/b", true},
        {"http://dead.example/a", "http://user:secret@DEAD.example:80?q", true},
        {"https://dead.example/a", "HTTPS://u@Dead.Example:443#f", true},
        {"http://[::1]/a", "http://u@[::1]:80/b", true},
        {"http://dead.example/a", "https://dead.example/b", false},
        {"http://dead.example/a", "http://dead.example:8080/b", false},
        {"https://dead.example/a", "https://dead.example:80/b", false},
        {"http://dead.example/a", "http://other.example/b", false},
        {"http://dead.example/a", "http://dead.example.other/b", false},
        {"http://dead.example/a", "http://dead.example@other.example/b", false},
        {"http://[::1]/a", "http://[::2]/b", false},
        // A numeric address is one lane however resolvers would read it; a name that starts with a digit is
        // a name.
        {"http://127.0.0.1/a", "http://0177.0.0.01/b", true},
        {"http://127.0.0.1/a", "http://2130706433/b", true},
        {"http://127.0.0.1/a", "http://0x7F.1:80/b", true},
        {"http://[::1]/a", "http://[0:0::0:1]/b", true},
        {"http://127.0.0.1/a", "http://127.0.0.2/b", false},
        {"http://127.0.0.1/a", "http://127.0.0.1.example/b", false},
        {"http://1.example/a", "http://01.example/b", false},
        // Escapes in the host are read as the connection reads them, and an IPv4 address written as IPv6 is
        // that IPv4 address.
        {"http://dead.example/a", "http://d%65ad.%45xample/b", true},
        {"http://127.0.0.1/a", "http://%31%32%37.0.0.%31/b", true},
        {"http://127.0.0.1/a", "http://[::ffff:127.0.0.1]/b", true},
        {"http://127.0.0.1/a", "http://[::FFFF:7f00:1]:80/b", true},
        {"http://dead.example/a", "http://d%2565ad.example/b", false},
        {"http://[::1]/a", "http://127.0.0.1/b", false},
    };
    for (const auto& c : cases) {
        // Nothing starts, and each lane holds one waiting request: a second URL of the same lane is dropped.
        TrackingRequester requester({.maxConcurrent = 0, .maxQueuedPerHost = 1});
        requester.enqueue({parsedURL(c.first), parsedURL(c.second)});
        EXPECT_EQ(requester.droppedCount(), c.oneLane ? 1u : 0u) << c.first << " and " << c.second;
    }
}

// The jobs a requester ran: the thread each ran on and the finish each was given.
struct JobLog {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::vector<TrackingRequester::Finish> finishes;

    TrackingRequester::Job job() {
        return [this](TrackingRequester::Finish finish) -> TrackingRequester::Cancel {
            std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
            finishes.push_back(std::move(finish));
            return nullptr;
        };
    }
    // Waits until count jobs have run; the finish of the last of them.
    TrackingRequester::Finish waitFor(std::size_t count) {
        for (int i = 0; i < 10000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (finishes.size() >= count) return finishes[count - 1];
            }
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "job " << count << " never ran";
        return [] {};
    }
    std::size_t ran() {
        std::lock_guard lock(mutex);
        return finishes.size();
    }
};

TEST(TrackingJobs, RunOnTheWorkerInTheirHostsLaneAndHoldTheSlotUntilTheyFinish) {
    TrackingRequester requester(
        {.maxConcurrent = 64, .maxQueued = 2048, .maxConcurrentPerHost = 1, .maxQueuedPerHost = 2});
    JobLog log;
    const URL ping = parsedURL("https://pings.example/p");
    EXPECT_TRUE(requester.enqueueJob(ping, log.job()));
    // The first runs on the worker, not in the caller, and holds the lane's one slot.
    auto first = log.waitFor(1);
    {
        std::lock_guard lock(log.mutex);
        EXPECT_NE(log.threads[0], std::this_thread::get_id());
    }
    // The others wait in the lane's line, however the host is written.
    EXPECT_TRUE(requester.enqueueJob(parsedURL("HTTPS://u@Pings.Example:443/q"), log.job()));
    EXPECT_TRUE(requester.enqueueJob(ping, log.job()));
    EXPECT_FALSE(requester.enqueueJob(ping, log.job())) << "the lane's line holds two";
    EXPECT_FALSE(requester.enqueueJob(parsedURL("ftp://pings.example/p"), log.job()));
    EXPECT_EQ(requester.droppedCount(), 1u);
    EXPECT_EQ(requester.skippedCount(), 1u);
    EXPECT_EQ(log.ran(), 1u);
    EXPECT_EQ(requester.unfinishedCount(), 3u) << "one holding the slot, two waiting; refused ones not counted";

    first();
    first();  // a second call gives nothing back
    EXPECT_EQ(requester.finishedCount(), 1u);
    EXPECT_EQ(requester.unfinishedCount(), 2u);
    log.waitFor(2)();
    log.waitFor(3)();
    EXPECT_EQ(requester.finishedCount(), 3u);
    EXPECT_EQ(requester.unfinishedCount(), 0u);
    EXPECT_EQ(log.ran(), 3u);
}

TEST(TrackingJobs, AHostThatAnsweredIsServedAheadOfAStreamOfNewHostsThatNeverAnswer) {
    // Behind a full line, more new hosts that never answer arrive every stall interval than the slots can try,
    // each newer than the host that answers, as a hostile document's trackers would. The host that answered
    // once, its lane gone between rounds as its pings all ended, has its pings of a round run at the check: the
    // first in a slot the check frees, the second in the slot the first leaves. (Its line stays no longer than
    // the silent hosts', which a full line shortens first.)
    platform::ScopedManualClock clock;
    const TrackingRequester::Limits limits;  // the default ones
    const auto stallInterval =
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(limits.stallInterval));
    const auto ran = std::make_shared<std::atomic<std::size_t>>(0);
    TrackingRequester requester(limits);
    // A silent host's job holds its slot until it is cancelled; a live host's ends as soon as it runs.
    auto silent = [&](std::size_t from, std::size_t to, int perHost) {
        for (int n = 0; n < perHost; ++n) {
            for (std::size_t i = from; i < to; ++i) {
                requester.enqueueJob(parsedURL("http://silent-" + std::to_string(i) + ".example/e"),
                                     [](TrackingRequester::Finish finish) { return finish; });
            }
        }
    };
    auto live = [&](int pings) {
        for (int i = 0; i < pings; ++i) {
            EXPECT_TRUE(requester.enqueueJob(parsedURL("http://live.example/imp"),
                                             [ran](TrackingRequester::Finish finish) -> TrackingRequester::Cancel {
                                                 ++*ran;
                                                 finish();
                                                 return nullptr;
                                             }));
        }
    };
    auto ranReaches = [&](std::size_t count) {
        for (int i = 0; i < 5000 && *ran < count; ++i) std::this_thread::sleep_for(1ms);
        return *ran >= count;
    };
    silent(0, 1100, 2);
    live(1);
    clock.advance(stallInterval);
    ASSERT_TRUE(ranReaches(1)) << "the newest host is tried first";
    std::size_t fresh = 1100;
    for (int round = 0; round < 6; ++round) {
        live(2);
        silent(fresh, fresh + 100, 1);
        fresh += 100;
        clock.advance(stallInterval);
        EXPECT_TRUE(ranReaches(1 + 2 * (round + 1)))
            << "round " << round << ": " << *ran << " of the live host's pings ran";
    }
}

TEST_F(TrackingRequests, TheHookHearsOfSentURLsOnceTheyHaveStarted) {
    server.route("GET", "/slow", testing::ScriptedResponse{}.after(200ms).repeated(3));
    auto requester = std::make_shared<TrackingRequester>(
        TrackingRequester::Limits{.maxConcurrent = 1, .maxQueued = 2, .maxConcurrentPerHost = 1});
    TrackingRequester::setShared(requester);
    HookRecorder hook;
    const URL first = parsedURL(server.url("/slow?n=1"));
    const URL second = parsedURL(server.url("/slow?n=2"));
    const URL third = parsedURL(server.url("/slow?n=3"));

    // The first starts, the second waits for its slot, the third finds the line full.
    track({first, second, third}, "IMPRESSIONS");
    EXPECT_TRUE(hook.calls().empty());
    EXPECT_EQ(requester->droppedCount(), 1u);

    for (int i = 0; i < 2000 && hook.calls().empty(); ++i) std::this_thread::sleep_for(10ms);
    auto calls = hook.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].label, "IMPRESSIONS");
    EXPECT_EQ(calls[0].urls, texts({first, second}));
    ASSERT_TRUE(server.waitForRequests(2, 10s));

    // A batch of which nothing could be sent still reaches the hook, empty.
    TrackingRequester::setShared(std::make_shared<TrackingRequester>(TrackingRequester::Limits{.maxQueued = 0}));
    track({first}, "ERROR");
    calls = hook.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].label, "ERROR");
    EXPECT_TRUE(calls[1].urls.empty());
    TrackingRequester::setShared(nullptr);
}

TEST_F(TrackingRequests, StalledRequestsAreCancelledWhenTheRequesterGoes) {
    server.route("GET", "/stall", testing::ScriptedResponse{}.after(60s));
    {
        TrackingRequester requester({.maxConcurrent = 2, .maxQueued = 10});
        requester.enqueue(
            {parsedURL(server.url("/stall")), parsedURL(server.url("/stall")), parsedURL(server.url("/stall"))});
        ASSERT_TRUE(server.waitForRequests(2, 10s));
    }
    // Reaching this line at all is the check: the destructor did not wait for the stalled replies.
    SUCCEED();
}

TEST(TrackingRequest, IsAGetWithASixtySecondTimeout) {
    auto request = TrackingRequester::request(*URL::parse("https://t.example/p?a=1"));
    EXPECT_EQ(request.httpMethod, "GET");
    EXPECT_EQ(request.timeoutInterval, 60.0);
    EXPECT_EQ(request.cachePolicy, platform::URLRequestCachePolicy::useProtocolCachePolicy);
    EXPECT_FALSE(request.httpBody);
    EXPECT_EQ(request.url->absoluteString(), "https://t.example/p?a=1");
}

TEST(WithErrorCode, ReplacesOnlyTheMacroAndKeepsEveryOtherEscape) {
    struct Case {
        const char* in;
        VastErrorCodes code;
        const char* out;
    };
    const Case cases[] = {
        {"http://h/e?code=%5BERRORCODE%5D", VastErrorCodes::noAdsVastResponse, "http://h/e?code=303"},
        {"http://h/e?code=%5bERRORCODE%5d", VastErrorCodes::noAdsVastResponse, "http://h/e?code=303"},
        {"http://h/e?a=%5BERRORCODE%5D&b=%5BERRORCODE%5D", VastErrorCodes::undefinedError, "http://h/e?a=900&b=900"},
        {"http://h/%5BERRORCODE%5D/x?y=1", VastErrorCodes::timeoutOfMediaFile, "http://h/402/x?y=1"},
        // Other escapes stay as written: an encoded "&", "=" or space is not decoded on the way.
        {"http://h/e?u=a%26b%3Dc&s=a%20b&c=%5BERRORCODE%5D", VastErrorCodes::noAdsVastResponse,
         "http://h/e?u=a%26b%3Dc&s=a%20b&c=303"},
        {"http://h/e?u=%2520&c=%5BERRORCODE%5D", VastErrorCodes::xmlParsingError, "http://h/e?u=%2520&c=100"},
        // Not the macro: other letter case, a bracket missing.
        {"http://h/e?c=%5Berrorcode%5D", VastErrorCodes::noAdsVastResponse, "http://h/e?c=%5Berrorcode%5D"},
        {"http://h/e?c=%5BERRORCODE", VastErrorCodes::noAdsVastResponse, "http://h/e?c=%5BERRORCODE"},
        {"http://h/e?c=ERRORCODE%5D", VastErrorCodes::noAdsVastResponse, "http://h/e?c=ERRORCODE%5D"},
        {"http://h/e?c=%5B%5BERRORCODE%5D%5D", VastErrorCodes::noAdsVastResponse, "http://h/e?c=%5B303%5D"},
        {"http://h/e?s=a%20b", VastErrorCodes::noAdsVastResponse, "http://h/e?s=a%20b"},
        // What a query may not hold is encoded, with or without the macro.
        {"http://h/e?c=%5BERRORCODE%5D#top", VastErrorCodes::noAdsVastResponse, "http://h/e?c=303%23top"},
        {"http://h/e?s=a%2fb#top", VastErrorCodes::noAdsVastResponse, "http://h/e?s=a%2fb%23top"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withErrorCode(*URL::parse(c.in), c.code).absoluteString(), c.out) << c.in;
    }
}

TEST_F(TrackingRequests, AHostWhoseRequestEndedAfterStallingIsServedAgainAheadOfHostsThatNeverAnswered) {
    // A live host that once answers a little after the stall interval is no silent host: behind a full line
    // of hosts that never answered and were never tried, its next ping still leaves at the next stall check.
    std::vector<std::unique_ptr<testing::SilentPort>> ports;
    for (int i = 0; i < 1100; ++i) ports.push_back(silentPort());
    testing::ScriptedResponse slow;
    slow.delay = 300ms;
    server.route("GET", "/slow", slow);
    platform::ScopedManualClock clock;
    const TrackingRequester::Limits limits;  // the default ones
    const auto stallInterval =
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(limits.stallInterval));
    TrackingRequester requester(limits);
    auto flood = [&] {
        std::vector<URL> urls;
        for (int n = 0; n < 2; ++n) {
            for (const auto& port : ports)
                urls.push_back(
                    parsedURL("http://127.0.0.1:" + std::to_string(port->port()) + "/e?n=" + std::to_string(n)));
        }
        requester.enqueue(urls, [](std::vector<URL>) {});
    };
    flood();
    requester.enqueue({parsedURL(server.url("/slow"))});
    clock.advance(stallInterval);
    ASSERT_TRUE(server.waitForRequests(1, 10s));
    clock.advance(stallInterval);  // the slow ping stalls before its answer comes, and the next one waits
    requester.enqueue({parsedURL(server.url("/imp?again"))});
    for (int i = 0; i < 10000 && requester.finishedCount() == 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(requester.finishedCount(), 1u) << "the slow ping ended";
    flood();
    clock.advance(stallInterval);
    EXPECT_TRUE(server.waitForRequests(2, 5s)) << "the host that answered waits behind the silent ones";
}

}  // namespace
}  // namespace orbelan
