// A host program that embeds the Orbelan kit, as an app would. It starts its own ad network on
// 127.0.0.1 (container configuration, three bidders, the network's core endpoint and the event
// collector), points the kit's endpoints at it, fetches the container and runs one auction per
// inventory, then waits for the bid metrics to reach the collector.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Core/SDKVersion.h"
#include "orbelan/Environment.h"
#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Networking/AdNetwork.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/PostBid.h"
#include "orbelan/Utils/Helpers.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/json/Coding.h"
#include "platform/json/JsonReader.h"
#include "platform/system/Console.h"
#include "platform/system/UUID.h"
#include "platform/testing/TestHTTPServer.h"

namespace {

using namespace std::chrono_literals;
using orbelan::platform::Console;
using orbelan::platform::RunLoop;
using orbelan::testing::ScriptedResponse;
using orbelan::testing::TestHTTPServer;

constexpr const char* kWriteKey = "example-write-key";

// A bid response with one seat bid holding one bid.
ScriptedResponse bidder(const std::string& bidId, double price, std::chrono::milliseconds delay = 0ms) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = R"({"id":"r","seatbid":[{"bid":[{"id":")" + bidId + R"(","impid":"1","price":)" +
                    std::to_string(price) + R"(,"adm":"<div>)" + bidId + R"(</div>"}]}]})";
    response.delay = delay;
    return response;
}

orbelan::DemandSidePlatform platform(std::int64_t id, std::string name, std::optional<std::string> url,
                                     std::int64_t directDeal = 0) {
    orbelan::DemandSidePlatform p;
    p.id = id;
    p.name = std::move(name);
    p.url = std::move(url);
    p.directDeal = directDeal;
    return p;
}

orbelan::Inventory inventory(std::int64_t id, std::vector<orbelan::DemandSidePlatform> platforms,
                             std::optional<float> floor, std::optional<std::string> passBack) {
    orbelan::Inventory unit;
    unit.id = id;
    unit.format = "banner";
    unit.platforms = std::move(platforms);
    unit.floorPrice = floor;
    unit.metadata.width = 320;
    unit.metadata.height = 50;
    unit.metadata.backgroundColor = "#FFFFFF";
    unit.metadata.passBack = std::move(passBack);
    return unit;
}

// The publisher's container as the loopback ad network serves it.
orbelan::Container exampleContainer(const TestHTTPServer& server) {
    orbelan::Container container;
    container.id = 4242;
    container.core = {server.url("/core"), "core", "127.0.0.1", "core"};
    container.platforms = std::vector<orbelan::DemandSidePlatform>{
        platform(1, "Alpha", server.url("/bid/alpha")), platform(2, "Beta", server.url("/bid/beta")),
        platform(3, "Gamma", server.url("/bid/gamma"))};
    container.inventories = {
        // Open auction: the highest bid wins.
        inventory(101, {platform(1, "Alpha", {}), platform(2, "Beta", {})}, std::nullopt, std::nullopt),
        // Gamma holds a direct deal here: its bid alone counts.
        inventory(102, {platform(2, "Beta", {}), platform(3, "Gamma", {}, 1)}, 1.0f, std::nullopt),
        // Nobody reaches the floor: the passback markup stands in.
        inventory(103, {platform(1, "Alpha", {}), platform(3, "Gamma", {})}, 9.0f, "<div>house ad</div>"),
    };
    return container;
}

// The platform whose answer holds bid, or the core endpoint's name.
std::string bidderOf(const orbelan::Bid& bid, const orbelan::BidResults& results,
                     const std::vector<orbelan::Endpoint>& endpoints) {
    for (const auto& [endpointId, response] : results) {
        for (const auto& seat : response.seatBids.value_or(std::vector<orbelan::SeatBid>{})) {
            for (const auto& candidate : seat.bids) {
                if (candidate.id != bid.id) continue;
                for (const auto& endpoint : endpoints) {
                    if (endpoint.id == endpointId) return endpoint.name;
                }
            }
        }
    }
    return "passback";
}

// Runs one auction for unit and prints its outcome; returns once the outcome is in.
bool runAuction(const std::shared_ptr<const orbelan::Container>& container, const orbelan::Inventory& unit) {
    auto targets = std::make_shared<orbelan::AuctionTargets>(orbelan::makeAuctionTargets(*container, unit));
    orbelan::BidRequest request = orbelan::AdNetworkApiClient::shared().makeBidRequest(std::nullopt);
    const std::string userId = orbelan::platform::uuidString();
    request.user.id = userId;
    auto done = std::make_shared<bool>(false);
    const orbelan::AuctionContext auction{
        .container = container, .inventoryID = unit.id, .requestId = request.id, .anonymousId = userId};
    orbelan::fanOut(targets->endpoints, request, auction, [=](orbelan::BidResults results) {
        orbelan::AdNetworkApiClient::selectWinner(
            targets->endpoints, results, unit, targets->platforms, auction, [&](orbelan::Result<orbelan::Bid> result) {
                std::string line = "Inventory " + std::to_string(unit.id) + ": ";
                if (const auto* bid = result.ifSuccess()) {
                    char price[32];
                    std::snprintf(price, sizeof price, "%.2f", static_cast<double>(bid->price));
                    line += "winning bid " + bid->id + ", price " + price + ", platform " +
                            bidderOf(*bid, results, targets->endpoints);
                } else {
                    line += "no ad (" + result.error().description() + ")";
                }
                Console::writeLine(line);
            });
        *done = true;
    });
    return RunLoop::main().runUntil([&] { return *done; }, 15s);
}

}  // namespace

int main() {
    orbelan::sdkPrint("Orbelan Universal SDK ", orbelan::sdkVersion());

    TestHTTPServer server;
    if (!server.start()) {
        Console::writeLine("Example host: could not start the loopback ad network.");
        return EXIT_FAILURE;
    }
    auto served = orbelan::platform::json::encodeText(exampleContainer(server));
    if (!served) return EXIT_FAILURE;
    ScriptedResponse containerResponse;
    containerResponse.headers = {{"Content-Type", "application/json"}};
    containerResponse.body = *served;
    server.route("POST", std::string("/container/") + kWriteKey, containerResponse);
    server.route("POST", "/bid/alpha", bidder("alpha-1", 2.5));
    server.route("POST", "/bid/beta", bidder("beta-1", 3.1, 100ms));
    server.route("POST", "/bid/gamma", bidder("gamma-1", 1.2));
    server.route("POST", "/core", bidder("core-1", 2.0));
    std::size_t metricRecords = 0;
    std::size_t uploads = 0;
    server.route("POST", "/v1/b", [&](const orbelan::testing::RecordedRequest& request) {
        auto body = orbelan::platform::readJson(request.body);
        const orbelan::platform::JsonValue* batch = body ? body->find("batch") : nullptr;
        if (batch && batch->ifArray()) {
            // Read by the main thread only after the server has stopped.
            metricRecords += batch->ifArray()->size();
        }
        ++uploads;
        return ScriptedResponse{200, {}, "ok", 1, false, 0ms};
    });
    Console::writeLine("Example host: loopback ad network at " + server.baseURL());

    orbelan::setEndpointHostOverride(server.baseURL());
    orbelan::Session::setSharedInstance(orbelan::Session::make());
    orbelan::AdNetwork::setSharedInstance(orbelan::AdNetwork::make());

    std::optional<orbelan::Container> container;
    bool setupDone = false;
    orbelan::AdNetwork::sharedInstance()->setup(kWriteKey, [&](orbelan::Result<orbelan::Container> result) {
        if (result.isSuccess()) container = orbelan::AdNetwork::sharedInstance()->container();
        setupDone = true;
    });
    if (!RunLoop::main().runUntil([&] { return setupDone; }, 15s) || !container) {
        Console::writeLine("Example host: the container did not arrive.");
        return EXIT_FAILURE;
    }

    auto shared = std::make_shared<const orbelan::Container>(*container);
    for (const auto& unit : shared->inventories) {
        if (!runAuction(shared, unit)) return EXIT_FAILURE;
    }

    // The bid metrics go up 5 seconds after the last one.
    const std::size_t before = server.requestCount();
    if (!RunLoop::main().runUntil([&] { return server.requestCount() > before; }, 15s)) {
        Console::writeLine("Example host: the bid metrics were not uploaded.");
        return EXIT_FAILURE;
    }
    RunLoop::main().runUntilIdle(2s);
    server.stop();
    Console::writeLine("Example host: the event collector received " + std::to_string(metricRecords) +
                       " metric records in " + std::to_string(uploads) + " upload(s).");
    return EXIT_SUCCESS;
}
