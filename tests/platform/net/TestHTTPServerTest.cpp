#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/testing/TestHTTPServer.h"

namespace orbelan::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = 20s;

// How far time lies after reference, in microseconds, for the messages of failed checks.
long long microsecondsAfter(Clock::time_point time, Clock::time_point reference) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time - reference).count();
}

// A client on a raw socket: the test decides when each byte of its requests leaves.
class RawClient {
public:
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        timeval timeout{std::chrono::seconds(kWait).count(), 0};
        connected_ = fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0 &&
                     ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool send(std::string_view bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Everything the server sends until it closes the connection.
    std::string readToEnd() {
        std::string text;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

private:
    int fd_;
    bool connected_ = false;
};

// Each request is stamped with the kernel's time of its first bytes' arrival: not the time its connection was
// made (the connection is accepted before the first request leaves), nor the time the server read it (the second
// request waits in the socket until the first one's handler lets go, after the test noted the time).
TEST(TestHTTPServerTest, StampsEachRequestWithTheArrivalOfItsFirstBytes) {
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
        Clock::time_point handledAt;
    };
    const auto gate = std::make_shared<Gate>();
    TestHTTPServer server;
    ASSERT_TRUE(server.start());
    server.route("GET", "/first", [gate](const RecordedRequest&) {
        std::unique_lock guard(gate->lock);
        gate->handledAt = Clock::now();
        gate->changed.wait_for(guard, kWait, [&] { return gate->open; });
        return ScriptedResponse::text("1");
    });
    server.route("GET", "/second", ScriptedResponse::text("2"));

    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    const auto accepted = Clock::now() + kWait;
    while (server.connectionCount() == 0 && Clock::now() < accepted) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(server.connectionCount(), 1u);

    const std::string first = "GET /first HTTP/1.1\r\nHost: test\r\n\r\n";
    const std::string second = "GET /second HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n";
    const auto firstSent = Clock::now();
    ASSERT_TRUE(client.send(first));
    ASSERT_TRUE(server.waitForRequests(1, kWait));
    const auto secondSent = Clock::now();
    ASSERT_TRUE(client.send(second));
    const auto opened = Clock::now();
    {
        std::lock_guard guard(gate->lock);
        gate->open = true;
    }
    gate->changed.notify_all();
    const auto answers = client.readToEnd();
    EXPECT_NE(answers.find("\r\n\r\n1"), std::string::npos);
    EXPECT_NE(answers.find("\r\n\r\n2"), std::string::npos);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto firstAt = requests[0].firstByteAt;
    const auto secondAt = requests[1].firstByteAt;
    EXPECT_GE(firstAt, firstSent) << microsecondsAfter(firstAt, firstSent)
                                  << " microseconds after the first request left";
    {
        std::lock_guard guard(gate->lock);
        EXPECT_LE(firstAt, gate->handledAt)
            << microsecondsAfter(firstAt, gate->handledAt) << " microseconds after its handler ran";
    }
    EXPECT_GE(secondAt, secondSent) << microsecondsAfter(secondAt, secondSent)
                                    << " microseconds after the second request left";
    EXPECT_LT(secondAt, opened) << microsecondsAfter(secondAt, opened)
                                << " microseconds after the first handler was let go";
    EXPECT_EQ(server.bytesReceived(), first.size() + second.size());
    server.stop();
}

}  // namespace
}  // namespace orbelan::testing
