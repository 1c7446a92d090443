#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Environment.h"
#include "orbelan/Networking/AdNetwork.h"
#include "orbelan/Networking/Client/Session.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/json/JsonWriter.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/time/Clock.h"
#include "support/ParsedJson.h"
#include "support/TemporaryDirectory.h"

namespace orbelan::testsupport {

/// A started kit whose core bidder is a loopback server answering with one bid of the markup set in
/// the markup set with setCoreMarkup (no bid while it is empty); tests install the container they need.
class AuctionTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Sandbox::setRoot(sandbox_.path().string());
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(setEndpointHostOverride(server.baseURL()));
        Session::setSharedInstance(Session::make());
        auto configuration = std::make_shared<Configuration>(writeKey());
        configuration->values.autoAddOrbelanDestination = false;
        configuration->values.trackApplicationLifecycleEvents = false;
        Analytics::setSharedInstance(Analytics::make(configuration));
        AdNetwork::setSharedInstance(AdNetwork::make());
        server.route("POST", "/core", [this](const testing::RecordedRequest&) { return coreAnswer(); });
        server.route("GET", "/track", testing::ScriptedResponse::text("ok"));
    }
    void TearDown() override {
        platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(20));
        server.stop();
        setEndpointHostOverride(std::nullopt);
        platform::Sandbox::setRoot(std::nullopt);
    }

    static std::string writeKey() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string("ads-") + info->test_suite_name() + "-" + info->name();
    }

    /// Stores a container of inventories whose core bidder is this server.
    void installContainer(std::vector<Inventory> inventories) {
        Container container;
        container.id = 77;
        container.core.url = server.url("/core");
        container.inventories = std::move(inventories);
        AdNetwork::sharedInstance()->handleContainerResult(Result<Container>::success(container), writeKey(), {});
        ASSERT_TRUE(AdNetwork::sharedInstance()->container());
    }

    /// The bid response the core sends: one bid of price 2 with the markup and viewable URL set.
    testing::ScriptedResponse coreAnswer() const {
        std::lock_guard lock(answerMutex_);
        if (!coreMarkup_) return testing::ScriptedResponse::text("", 204);
        platform::JsonValue::Object bid{{"id", "core-bid"}, {"impid", "1"}, {"price", 2}, {"adm", *coreMarkup_}};
        if (coreViewable_) bid.insert_or_assign("ext", platform::JsonValue::Object{{"vade", *coreViewable_}});
        platform::JsonValue::Object seat{{"bid", platform::JsonValue::Array{bid}}};
        platform::JsonValue::Object body{{"id", "r"}, {"seatbid", platform::JsonValue::Array{seat}}};
        auto response = testing::ScriptedResponse::text(platform::writeJson(body));
        response.headers = {{"Content-Type", "application/json"}};
        return response;
    }

    /// The bid requests the core received, parsed, in order.
    std::vector<platform::JsonValue> coreRequests() const {
        std::vector<platform::JsonValue> bodies;
        for (const auto& request : server.requests()) {
            if (request.path == "/core") bodies.push_back(parse(request.body));
        }
        return bodies;
    }
    /// The queries of the tracker pings received, in order.
    std::vector<std::string> pings() const {
        std::vector<std::string> queries;
        for (const auto& request : server.requests()) {
            if (request.path == "/track") queries.push_back(request.query);
        }
        return queries;
    }

    /// Drains the main queue until done holds, for at most twenty seconds.
    static bool runUntil(const std::function<bool()>& done) {
        return platform::RunLoop::main().runUntil(done, std::chrono::seconds(20));
    }

    /// The markup of the core's bid; none makes the core answer without a bid.
    void setCoreMarkup(std::optional<std::string> markup) {
        std::lock_guard lock(answerMutex_);
        coreMarkup_ = std::move(markup);
    }
    /// The viewable URL in the core's bid extension.
    void setCoreViewable(std::optional<std::string> viewable) {
        std::lock_guard lock(answerMutex_);
        coreViewable_ = std::move(viewable);
    }

    testing::TestHTTPServer server;
    // Read on the server's threads.
    mutable std::mutex answerMutex_;
    std::optional<std::string> coreMarkup_;
    std::optional<std::string> coreViewable_;
    TemporaryDirectory sandbox_;
    platform::ScopedManualClock clock_;
};

}  // namespace orbelan::testsupport
