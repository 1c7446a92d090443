#include <gtest/gtest.h>

#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <optional>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/URLSession.h"
#include "platform/testing/TestHTTPServer.h"

namespace {

// The option that this binary's libcurl pretends not to know; 0 lets every option through.
std::atomic<int> refusedOption{0};

}  // namespace

// Stands in front of libcurl's own curl_easy_setopt for this test binary, so that a test can play a libcurl
// that refuses one option. Every other call goes through unchanged, with its argument read at its real type.
// Defined under another name with curl_easy_setopt's symbol, for its option arrives as the int it is passed as:
// va_start after a parameter of the enum type CURLoption, which a call promotes, would be undefined.
extern "C" CURLcode settingAnOption(CURL* handle, int option, ...) __asm__("curl_easy_setopt");
extern "C" CURLcode settingAnOption(CURL* handle, int option, ...) {
    using Real = CURLcode (*)(CURL*, CURLoption, ...);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "curl_easy_setopt"));
    va_list args;
    va_start(args, option);
    const auto known = static_cast<CURLoption>(option);
    CURLcode result;
    if (option == refusedOption.load()) {
        result = CURLE_UNKNOWN_OPTION;
    } else if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = real(handle, known, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = real(handle, known, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = real(handle, known, va_arg(args, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = real(handle, known, va_arg(args, curl_off_t));
    } else {
        result = real(handle, known, va_arg(args, void*));
    }
    va_end(args);
    return result;
}

namespace orbelan::platform {
namespace {

using namespace std::chrono_literals;

class CompletionDelegate : public URLSessionDelegate {
public:
    void didReceiveData(const std::shared_ptr<URLSessionTask>&, const std::vector<std::uint8_t>&) override {}
    void didCompleteWithError(const std::shared_ptr<URLSessionTask>&, const std::optional<URLError>& error) override {
        {
            std::lock_guard lock(mutex_);
            error_ = error;
            done_ = true;
        }
        changed_.notify_all();
    }
    // The task's error once it completed within the bound; nullopt inside when it completed without one.
    std::optional<std::optional<URLError>> wait() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 20s, [&] { return done_; })) return std::nullopt;
        return error_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::optional<URLError> error_;
};

TEST(CurlSafetyTest, ARefusedSafetySettingFailsTheRequestBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        CURLoption option;
    };
    const Case cases[] = {
        {"protocol allow-list", CURLOPT_PROTOCOLS_STR},   {"redirect protocol allow-list", CURLOPT_REDIR_PROTOCOLS_STR},
        {"peer verification", CURLOPT_SSL_VERIFYPEER},    {"host verification", CURLOPT_SSL_VERIFYHOST},
        {"answer size bound", CURLOPT_MAXFILESIZE_LARGE}, {"send deadline check", CURLOPT_PREREQFUNCTION},
        {"HTTP/1.1 pin", CURLOPT_HTTP_VERSION},           {"closing of let-go sockets", CURLOPT_CLOSESOCKETFUNCTION},
        {"nothing refused", static_cast<CURLoption>(0)},
    };
    testing::TestHTTPServer server;
    ASSERT_TRUE(server.start());
    server.route("GET", "/ping", testing::ScriptedResponse::text("pong"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refusedOption = c.option;
        auto delegate = std::make_shared<CompletionDelegate>();
        auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration(), delegate,
                                        DispatchQueue::make("test.curlsafety.delegate"));
        const std::size_t before = server.requestCount();
        session->dataTask(URLRequest(*URL::parse(server.url("/ping"))))->resume();
        auto outcome = delegate->wait();
        refusedOption = 0;
        session->invalidateAndCancel();
        ASSERT_TRUE(outcome.has_value()) << "the task never completed";
        if (c.option == 0) {
            EXPECT_FALSE(*outcome) << "the stand-in passes options through";
            EXPECT_EQ(server.requestCount(), before + 1);
            continue;
        }
        ASSERT_TRUE(*outcome);
        EXPECT_EQ((*outcome)->code, URLError::Code::unsupportedURL);
        EXPECT_EQ(server.requestCount(), before) << "nothing may reach the server";
    }
    server.stop();
}

}  // namespace
}  // namespace orbelan::platform
