#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Networking/AdNetwork.h"
#include "orbelan/Networking/LoopbackFixture.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Sandbox.h"
#include "platform/json/JsonReader.h"
#include "platform/json/JsonWriter.h"
#include "platform/ui/Application.h"
#include "support/TemporaryDirectory.h"

namespace orbelan::test {

/// A started ad network whose container and core endpoint live on a loopback server, a 375 by 800 screen,
/// and an application that records the URLs it opens.
class AdsTest : public LoopbackTest {
protected:
    void SetUp() override {
        platform::Sandbox::setRoot(sandbox_.path().string());
        LoopbackTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        auto configuration = std::make_shared<Configuration>(std::string("ads-") + info->name());
        configuration->values.autoAddOrbelanDestination = false;
        configuration->values.trackApplicationLifecycleEvents = false;
        Analytics::setSharedInstance(Analytics::make(configuration));
        AdNetwork::setSharedInstance(AdNetwork::make());
        platform::Screen::setBounds({0, 0, 375, 800});
        platform::Application::shared()->resetURLHandling();
    }
    void TearDown() override {
        platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(20));
        platform::Application::shared()->resetURLHandling();
        platform::Screen::reset();
        LoopbackTest::TearDown();
        platform::Sandbox::setRoot(std::nullopt);
    }

    /// An inventory of any format with the given creative size.
    static Inventory unit(std::int64_t id, std::int64_t width = 320, std::int64_t height = 50) {
        Inventory inventory;
        inventory.id = id;
        inventory.metadata.width = width;
        inventory.metadata.height = height;
        return inventory;
    }

    void installContainer(std::vector<Inventory> inventories) {
        Container container;
        container.id = 77;
        container.core.url = server.url("/core");
        container.inventories = std::move(inventories);
        AdNetwork::sharedInstance()->handleContainerResult(Result<Container>::success(container), "ads", {});
        ASSERT_TRUE(AdNetwork::sharedInstance()->container());
    }

    /// The core endpoint answers every auction with one bid of markup and price, with a viewable URL when
    /// one is given.
    void answerWith(const std::string& markup, double price, std::optional<std::string> viewable = std::nullopt) {
        std::string bid = R"({"id":"b1","impid":"1","price":)" + std::to_string(price) + R"(,"adm":)";
        platform::appendJsonString(bid, markup);
        if (viewable) {
            bid += R"(,"ext":{"vade":)";
            platform::appendJsonString(bid, *viewable);
            bid += "}";
        }
        testing::ScriptedResponse scripted;
        scripted.headers = {{"Content-Type", "application/json"}};
        scripted.body = R"({"id":"r","seatbid":[{"bid":[)" + bid + "}]}]}";
        server.route("POST", "/core", scripted);
    }

    /// The core endpoint answers with no bid, so the inventory's passback stands in.
    void answerWithNoBid() {
        testing::ScriptedResponse scripted;
        scripted.headers = {{"Content-Type", "application/json"}};
        scripted.body = R"({"id":"r","seatbid":[]})";
        server.route("POST", "/core", scripted);
    }

    /// The id of the last bid request the core endpoint received.
    std::string lastRequestId() const {
        std::string id;
        for (const auto& request : server.requests()) {
            if (request.path != "/core") continue;
            auto body = platform::readJson(request.body);
            if (body && body.value().find("id")) id = std::string(*body.value().find("id")->ifString());
        }
        return id;
    }

private:
    testsupport::TemporaryDirectory sandbox_;
};

}  // namespace orbelan::test
