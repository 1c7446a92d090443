// A host program that embeds the Orbelan kit, as an app would, through its public headers only. It
// starts its own ad network on 127.0.0.1 (container configuration, three bidders, the network's core
// endpoint and the event collector), points the kit's endpoints at it, starts the kit's ad network,
// runs one auction per inventory, then waits for the bid metrics to reach the collector.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orbelan/Core/SDKVersion.h"
#include "orbelan/Environment.h"
#include "orbelan/Orbelan.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/json/Coding.h"
#include "platform/json/JsonReader.h"

namespace {

using namespace std::chrono_literals;
using orbelan::platform::RunLoop;
namespace AppNotification = orbelan::platform::ApplicationNotification;

// A Linux program has no system that tells it about its own life: the host posts the application's
// lifecycle notifications itself, launching and becoming active at start, entering the background at exit.
class ApplicationLifecycle {
public:
    ApplicationLifecycle() {
        application_->post(AppNotification::didFinishLaunching);
        application_->post(AppNotification::didBecomeActive);
    }
    ~ApplicationLifecycle() { application_->post(AppNotification::didEnterBackground); }
    ApplicationLifecycle(const ApplicationLifecycle&) = delete;
    ApplicationLifecycle& operator=(const ApplicationLifecycle&) = delete;

private:
    std::shared_ptr<orbelan::platform::Application> application_ = orbelan::platform::Application::shared();
};

constexpr const char* kWriteKey = "example-write-key";

// The publisher's ad network: every route answers on 127.0.0.1 from the server's own threads.
class LoopbackAdNetwork {
public:
    bool start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) return false;
        // The socket listens from here on: connections wait in its queue until the thread serves them.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        return true;
    }
    void stop() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Answers POSTs of path with a JSON body, after delay.
    void serveJson(const std::string& path, std::string body, std::chrono::milliseconds delay = 0ms) {
        server_.Post(path, [body = std::move(body), delay](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(delay);
            response.set_content(body, "application/json");
        });
    }
    // Counts the metric records that the kit uploads to the event collector.
    void collectMetrics() {
        server_.Post("/v1/b", [this](const httplib::Request& request, httplib::Response& response) {
            auto body = orbelan::platform::readJson(request.body);
            const orbelan::platform::JsonValue* batch = body ? body->find("batch") : nullptr;
            std::lock_guard guard(lock_);
            if (batch && batch->ifArray()) metricRecords_ += batch->ifArray()->size();
            ++uploads_;
            response.set_content("ok", "text/plain");
        });
    }
    std::size_t uploads() const {
        std::lock_guard guard(lock_);
        return uploads_;
    }
    std::size_t metricRecords() const {
        std::lock_guard guard(lock_);
        return metricRecords_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex lock_;
    std::size_t uploads_ = 0;
    std::size_t metricRecords_ = 0;
};

// A bid response with one seat bid holding one bid.
std::string bidder(const std::string& bidId, double price) {
    return R"({"id":"r","seatbid":[{"bid":[{"id":")" + bidId + R"(","impid":"1","price":)" + std::to_string(price) +
           R"(,"adm":"<div>)" + bidId + R"(</div>"}]}]})";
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
orbelan::Container exampleContainer(const std::string& base) {
    orbelan::Container container;
    container.id = 4242;
    container.core = {base + "/core", "core", "127.0.0.1", "core"};
    container.platforms = std::vector<orbelan::DemandSidePlatform>{
        platform(1, "Alpha", base + "/bid/alpha"), platform(2, "Beta", base + "/bid/beta"),
        platform(3, "Gamma", base + "/bid/gamma")};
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

// Runs one auction for unit and prints its outcome; returns once the outcome is in.
bool runAuction(std::int64_t unit) {
    bool done = false;
    orbelan::Orbelan::loadAd(unit, std::nullopt, orbelan::AdType::banner, orbelan::AdRequest(),
                             [&](orbelan::Result<orbelan::Bid> result) {
        std::string line = "Inventory " + std::to_string(unit) + ": ";
        if (const auto* bid = result.ifSuccess()) {
            char price[32];
            std::snprintf(price, sizeof price, "%.2f", static_cast<double>(bid->price));
            line += "winning bid " + bid->id + ", price " + price + ", markup " + bid->adMarkup.value_or("");
        } else {
            line += "no ad (" + result.error().description() + ")";
        }
        std::printf("%s\n", line.c_str());
        done = true;
    });
    return RunLoop::main().runUntil([&] { return done; }, 15s);
}

}  // namespace

int main() {
    std::printf("Orbelan Universal SDK %s\n", orbelan::sdkVersion().c_str());
    const ApplicationLifecycle lifecycle;

    LoopbackAdNetwork network;
    if (!network.start()) {
        std::printf("Example host: could not start the loopback ad network.\n");
        return EXIT_FAILURE;
    }
    auto served = orbelan::platform::json::encodeText(exampleContainer(network.baseURL()));
    if (!served) return EXIT_FAILURE;
    network.serveJson(std::string("/container/") + kWriteKey, *served);
    network.serveJson("/bid/alpha", bidder("alpha-1", 2.5));
    network.serveJson("/bid/beta", bidder("beta-1", 3.1), 100ms);
    network.serveJson("/bid/gamma", bidder("gamma-1", 1.2));
    network.serveJson("/core", bidder("core-1", 2.0));
    network.collectMetrics();
    std::printf("Example host: loopback ad network at %s\n", network.baseURL().c_str());

    orbelan::setEndpointHostOverride(network.baseURL());
    orbelan::Orbelan::start(orbelan::Orbelan::Config(kWriteKey));
    std::optional<orbelan::Container> container;
    if (!RunLoop::main().runUntil([&] { return (container = orbelan::Orbelan::adNetworkContainer()).has_value(); },
                                  15s)) {
        std::printf("Example host: the container did not arrive.\n");
        return EXIT_FAILURE;
    }

    for (const auto& unit : container->inventories) {
        if (!runAuction(unit.id)) return EXIT_FAILURE;
    }

    // The bid metrics go up 5 seconds after the last one.
    if (!RunLoop::main().runUntil([&] { return network.uploads() > 0; }, 15s)) {
        std::printf("Example host: the bid metrics were not uploaded.\n");
        return EXIT_FAILURE;
    }
    RunLoop::main().runUntilIdle(2s);
    network.stop();
    std::printf("Example host: the event collector received %zu metric records in %zu upload(s).\n",
                network.metricRecords(), network.uploads());
    return EXIT_SUCCESS;
}
