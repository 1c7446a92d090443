/*
 * Runs URLContentLoader::load against a scripted HTTP server and checks the body it returns or the
 * error code it fails with. The fixture starts a server for each test and stops it afterwards; a
 * test adds its routes first, then calls load, which holds the calling thread until the load ends.
 * Cancelling therefore has to come from a second thread, through an atomic flag shared by way of
 * the options.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/net/URLContentLoader.h"
#include "platform/testing/TestHTTPServer.h"

namespace orbelan::platform {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedResponse;
using testing::TestHTTPServer;

class URLContentLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    void TearDown() override { server.stop(); }

    // Dereferences the parse result unchecked, so path must give a valid URL.
    URL url(std::string_view path) const { return *URL::parse(server.url(path)); }

    TestHTTPServer server;
};

TEST_F(URLContentLoaderTest, LoadsTheBodyFollowingRedirects) {
    server.route("GET", "/doc", ScriptedResponse::text("<VAST/>"));
    server.route("GET", "/moved", ScriptedResponse::redirect(server.url("/doc")));
    auto body = URLContentLoader::load(url("/moved"), {});
    ASSERT_TRUE(body) << body.error().description;
    EXPECT_EQ(*body, "<VAST/>");
}

TEST_F(URLContentLoaderTest, FailuresNameTheirCause) {
    server.route("GET", "/missing", ScriptedResponse::text("not here", 404));
    // 1024 bytes sent 2048 times make 2 MiB, twice the 1 MiB cap set below.
    server.route("GET", "/large", ScriptedResponse::text(std::string(1024, 'x')).repeated(2048));
    server.route("GET", "/to-file", ScriptedResponse::redirect("file:///etc/passwd"));
    server.route("GET", "/slow", ScriptedResponse::text("late").after(10s));

    URLContentLoader::Options shortWait;
    shortWait.timeoutInterval = 0.2;
    URLContentLoader::Options oneMegabyte;
    oneMegabyte.maximumSize = 1024 * 1024;
    const struct {
        const char* name;
        URL url;
        URLContentLoader::Options options;
        URLError::Code code;
    } cases[] = {
        {"status", url("/missing"), {}, URLError::Code::badServerResponse},
        {"two megabytes and more", url("/large"), oneMegabyte, URLError::Code::dataLengthExceedsMaximum},
        {"file scheme", *URL::parse("file:///etc/passwd"), {}, URLError::Code::unsupportedURL},
        {"ftp scheme", *URL::parse("ftp://127.0.0.1/x"), {}, URLError::Code::unsupportedURL},
        {"relative", *URL::parse("next.xml"), {}, URLError::Code::unsupportedURL},
        {"redirect to a file", url("/to-file"), {}, URLError::Code::unsupportedURL},
        {"time-out", url("/slow"), shortWait, URLError::Code::timedOut},
    };
    for (const auto& c : cases) {
        auto body = URLContentLoader::load(c.url, c.options);
        // A load that succeeds ends the test here, since the check after it reads error(), which
        // belongs to a failed result.
        ASSERT_FALSE(body) << c.name;
        EXPECT_EQ(body.error().code, c.code) << c.name << ": " << body.error().description;
    }
}

TEST_F(URLContentLoaderTest, ACancelFlagSetFromAnotherThreadStopsTheWait) {
    server.route("GET", "/stall", ScriptedResponse::text("late").after(60s));
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::thread canceller([&] {
        // Waits for the request to arrive, so that the flag is raised while load is waiting for
        // the answer. The result is ignored: with no request after 10 s the flag is set anyway.
        server.waitForRequests(1, 10s);
        cancelled->store(true);
    });
    URLContentLoader::Options options;
    options.cancelled = cancelled;
    auto body = URLContentLoader::load(url("/stall"), options);
    // Joined ahead of the first ASSERT, whose early return would otherwise destroy a joinable
    // std::thread and terminate the process.
    canceller.join();
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().code, URLError::Code::cancelled);

    // A flag already set stops the load before anything is sent.
    auto again = URLContentLoader::load(url("/stall"), options);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, URLError::Code::cancelled);
    // The one request is the first load's; the second added none.
    EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace orbelan::platform
