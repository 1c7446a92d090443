// An auction whose bidders misbehave in every way a network lets them: silence, a trickle, resets and
// garbage. The normal bidders still decide it, every failure is recorded, and nothing is left behind.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orbelan/Environment.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Networking/BidMetricSink.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/PostBid.h"
#include "orbelan/Storage/BatchController.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/time/Clock.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedResponse;
using testing::TestHTTPServer;

constexpr auto kBound = 20s;
// The request limit of the test that checks it: the silent and trickling bidders are cut off by it, and the
// normal bidders' round trips must end within it, which the sanitizers and a loaded machine slow to more than
// a second.
constexpr double kRequestLimitSeconds = 4.0;
// Elsewhere no bidder waits for the limit, so it lies beyond the test's time: a normal bidder's answer, however
// slow, is never cut off and counted as its failure.
constexpr double kNoRequestLimitSeconds = 3600;
// Connections kept for reuse once an auction is over.
constexpr int kPooledConnections = 4;

enum class Behaviour { silent, trickle, reset, garbageBytes, garbageJSON, normal };

ScriptedResponse bid(const std::string& id, double price) {
    return ScriptedResponse::text(R"({"id":"r","seatbid":[{"bid":[{"id":")" + id + R"(","impid":"1","price":)" +
                                  std::to_string(price) + R"(,"adm":"<ad/>"}]}]})")
        .withHeader("Content-Type", "application/json");
}

ScriptedResponse answer(Behaviour behaviour, int bidder) {
    switch (behaviour) {
        case Behaviour::silent: return bid("silent", 50).after(1h);
        case Behaviour::trickle: return bid("trickle", 60).trickled(50ms);
        case Behaviour::reset: return ScriptedResponse::connectionReset();
        case Behaviour::garbageBytes: return ScriptedResponse::rawBytes("\x16\x03\x01 this is no HTTP\r\n\r\n");
        case Behaviour::garbageJSON:
            return ScriptedResponse::text("{\"seatbid\": [ {{{").withHeader("Content-Type", "application/json");
        case Behaviour::normal: return bid("normal-" + std::to_string(bidder), 1.0 + bidder);
    }
    return {};
}

// The process's open descriptors, its TCP connections counted apart from everything else.
struct OpenDescriptors {
    std::size_t connections = 0;  // TCP sockets that are not listening
    std::size_t others = 0;
    std::string listing;  // each descriptor and what it is, for a failure message
};

OpenDescriptors openDescriptors() {
    constexpr std::string_view kListening = "0A";
    std::map<std::string, std::string> tcp;  // "socket:[inode]" -> "local remote state", addresses in hex
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);  // the column titles
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            tcp["socket:[" + inode + "]"] = local + " " + remote + " " + state;
        }
    }
    OpenDescriptors open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        open.listing += "\n  " + entry.path().filename().string() + " -> " + target;
        const auto socket = tcp.find(target);
        if (socket == tcp.end()) {
            ++open.others;
            continue;
        }
        open.listing += " " + socket->second;
        if (socket->second.ends_with(kListening)) {
            ++open.others;
        } else {
            ++open.connections;
        }
    }
    return open;
}

struct Outcome {
    std::string requestId;
    int completions = 0;
    std::optional<Result<Bid>> result;
};

class AuctionFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start());
        server_.route("POST", "/core", bid("core", 0.5));
        server_.route("POST", "/v1/b", ScriptedResponse::text("ok"));
        ASSERT_TRUE(setEndpointHostOverride(server_.baseURL()));
        limitRequests(kNoRequestLimitSeconds);
        // The metrics the assertions read go to a collector of this test's own, so that none are left
        // in the shared one for a later test of the same process.
        BidMetricSink::setShared(collector_);
    }

    void TearDown() override {
        BidMetricSink::setShared(BatchController::shared());
        setEndpointHostOverride(std::nullopt);
        server_.stop();
    }

    // Every post-bid ends within seconds, whatever its bidder does.
    static void limitRequests(double seconds) {
        Session::Configuration configuration;
        // The bidders share one host here; in the field each has its own.
        configuration.urlSession.httpMaximumConnectionsPerHost = 32;
        configuration.urlSession.timeoutIntervalForResource = seconds;
        configuration.urlSession.maximumCachedConnections = kPooledConnections;
        Session::setSharedInstance(Session::make(configuration));
    }

    // A container whose inventory 1 has one platform per behaviour, in order, ids from 1.
    std::shared_ptr<const Container> container(const std::vector<Behaviour>& bidders) {
        Container container;
        container.id = 9;
        container.configurationID = "fault-key";
        container.core.url = server_.url("/core");
        container.platforms.emplace();
        Inventory inventory;
        inventory.id = 1;
        inventory.platforms.emplace();
        for (std::size_t i = 0; i < bidders.size(); ++i) {
            const int id = static_cast<int>(i) + 1;
            const std::string path = "/bid/" + std::to_string(id);
            server_.route("POST", path, answer(bidders[i], id));
            DemandSidePlatform platform;
            platform.id = id;
            platform.name = "bidder-" + std::to_string(id);
            inventory.platforms->push_back(platform);
            platform.url = server_.url(path);
            container.platforms->push_back(platform);
        }
        container.inventories = {inventory};
        return std::make_shared<const Container>(std::move(container));
    }

    Outcome runAuction(const std::shared_ptr<const Container>& container) {
        const Inventory& inventory = container->inventories.front();
        auto targets = std::make_shared<AuctionTargets>(makeAuctionTargets(*container, inventory));
        BidRequest request = AdNetworkApiClient::shared().makeBidRequest(std::nullopt);
        request.user.id = "anon";
        auto outcome = std::make_shared<Outcome>();
        outcome->requestId = request.id;
        const AuctionContext auction{
            .container = container, .inventoryID = inventory.id, .requestId = request.id, .anonymousId = "anon"};
        fanOut(targets->endpoints, request, auction, [=](BidResults results) {
            AdNetworkApiClient::selectWinner(targets->endpoints, results, inventory, targets->platforms, auction,
                                             [outcome](Result<Bid> result) {
                                                 ++outcome->completions;
                                                 outcome->result = std::move(result);
                                             });
        });
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return outcome->completions > 0; }, kBound));
        platform::RunLoop::main().runUntilIdle(kBound);
        return *outcome;
    }

    // What one auction recorded: the platform ids of its bid errors, and how many answers it kept.
    struct Metrics {
        std::multiset<std::int64_t> errors;
        std::size_t responses = 0;
    };
    Metrics metricsOf(const std::string& requestId) {
        Metrics metrics;
        for (const auto& record : collector_->pendingRecords()) {
            if (record.requestId != requestId || !record.context.adData) continue;
            if (const auto* error = record.context.adData->ifBidError()) {
                metrics.errors.insert(error->dspId.value_or(0));
                EXPECT_EQ(error->errorCode, "00");
                EXPECT_FALSE(error->errorReason.empty());
            } else if (record.name == BatchType::bidResponse) {
                ++metrics.responses;
            }
        }
        return metrics;
    }

    platform::ScopedManualClock clock_;  // holds the metric upload timer still
    TestHTTPServer server_;
    std::shared_ptr<BatchController> collector_ = BatchController::make(Batch::Context{});
};

TEST_F(AuctionFaultTest, TheNormalBiddersDecideWhateverTheOthersDo) {
    using B = Behaviour;
    const std::vector<Behaviour> bidders = {
        B::silent,      B::normal,  B::trickle, B::reset, B::garbageBytes, B::normal,      B::silent, B::reset,
        B::garbageJSON, B::trickle, B::normal,  B::reset, B::garbageBytes, B::garbageJSON, B::reset,  B::normal};
    limitRequests(kRequestLimitSeconds);
    auto started = std::chrono::steady_clock::now();
    Outcome outcome = runAuction(container(bidders));
    auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(outcome.completions, 1);
    ASSERT_TRUE(outcome.result && outcome.result->isSuccess());
    EXPECT_EQ(outcome.result->value().id, "normal-16") << "the highest of the four normal bids";
    // The silent and trickling bidders are cut off at the request limit, not after their own time.
    EXPECT_GE(elapsed, std::chrono::duration<double>(kRequestLimitSeconds) * 0.9);
    EXPECT_LT(elapsed, std::chrono::duration<double>(kRequestLimitSeconds) + 5s);

    Metrics metrics = metricsOf(outcome.requestId);
    std::multiset<std::int64_t> failing;
    for (std::size_t i = 0; i < bidders.size(); ++i) {
        if (bidders[i] != B::normal) failing.insert(static_cast<std::int64_t>(i) + 1);
    }
    EXPECT_EQ(metrics.errors, failing) << "one bid error per failing bidder";
    EXPECT_EQ(metrics.responses, 5u) << "the four normal bidders and the core";
}

TEST_F(AuctionFaultTest, RepeatedFastFailuresLeaveNoOpenFiles) {
    using B = Behaviour;
    const std::vector<Behaviour> bidders = {B::reset,  B::normal,      B::garbageBytes, B::garbageJSON,
                                            B::normal, B::reset,       B::garbageBytes, B::normal,
                                            B::reset,  B::garbageJSON, B::normal,       B::reset};
    auto shared = container(bidders);
    // Only the pooled connections may stay open: each is two descriptors here, the kit's end and the server's.
    // Everything else the session opens it opens for its first transfer, and nothing more may follow.
    constexpr std::size_t kConnectionBound = 2 * kPooledConnections;
    std::optional<std::size_t> othersAfterFirstAuction;
    auto settled = [&] {
        // The server's ends of closed connections close on its own threads; give them a moment.
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        OpenDescriptors open = openDescriptors();
        while ((open.connections > kConnectionBound || open.others > othersAfterFirstAuction.value_or(open.others)) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            open = openDescriptors();
        }
        return open;
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Outcome outcome = runAuction(shared);
        EXPECT_EQ(outcome.completions, 1);
        ASSERT_TRUE(outcome.result && outcome.result->isSuccess());
        EXPECT_EQ(outcome.result->value().id, "normal-11");
        EXPECT_EQ(metricsOf(outcome.requestId).errors.size(), 8u);
        if (round == 0 || round == 19) {
            const OpenDescriptors open = settled();
            EXPECT_LE(open.connections, kConnectionBound) << open.listing;
            if (othersAfterFirstAuction) {
                EXPECT_LE(open.others, *othersAfterFirstAuction) << open.listing;
            } else {
                othersAfterFirstAuction = open.others;
            }
        }
    }
}

}  // namespace
}  // namespace orbelan
