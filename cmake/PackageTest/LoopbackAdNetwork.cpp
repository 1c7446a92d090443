// Runs a host program against an ad network on 127.0.0.1 whose answers take their time, as a real network's do,
// and checks what the host prints. The network serves the container of one write key (a banner inventory of id 1, a
// native one of id 2 and a video one of id 3), a bidder that bids on every auction with markup of the auction's kind
// (a page, a native response or a VAST document), the event collector, the identity service and the IP look-up; the
// host reaches it through ORBELAN_ENDPOINT_HOST_OVERRIDE and keeps its data in a folder of its own per run.
//
//   package_loopback_ad_network --write-key KEY [--container-delay MS]... [--bidder-delay MS] [--runs N]
//       [--expect TEXT]... --work DIR -- PROGRAM [ARGUMENT]...
//
// Each container delay is run N times (default: one delay of 0 ms, one run). A run passes when the program exits 0
// within its time limit and its standard output holds every expected text; the program's output is shown when one
// does not. Exits 0 when every run passed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/json/JsonReader.h"
#include "platform/json/JsonWriter.h"
#include "platform/testing/TestHTTPServer.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using orbelan::testing::ScriptedResponse;
using orbelan::testing::TestHTTPServer;

// Longer than any run takes on a loaded machine; a host that has not ended by then is killed and fails.
constexpr auto kRunLimit = 60s;
constexpr std::string_view kBidId = "loopback-bid";

struct Options {
    std::string writeKey;
    std::vector<long> containerDelays;
    long bidderDelay = 0;
    int runs = 1;
    std::vector<std::string> expected;
    std::filesystem::path work;
    std::vector<std::string> program;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") {
            options.program.assign(argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (argument == "--write-key") {
            options.writeKey = value;
        } else if (argument == "--container-delay") {
            options.containerDelays.push_back(std::atol(value));
        } else if (argument == "--bidder-delay") {
            options.bidderDelay = std::atol(value);
        } else if (argument == "--runs") {
            options.runs = std::atoi(value);
        } else if (argument == "--expect") {
            options.expected.emplace_back(value);
        } else if (argument == "--work") {
            options.work = value;
        } else {
            return false;
        }
    }
    if (options.containerDelays.empty()) options.containerDelays.push_back(0);
    return !options.writeKey.empty() && !options.work.empty() && !options.program.empty() && options.runs > 0;
}

ScriptedResponse json(std::string body, std::chrono::milliseconds delay = 0ms) {
    ScriptedResponse response = ScriptedResponse::text(std::move(body)).withHeader("Content-Type", "application/json");
    return response.after(delay);
}

// The smallest container auctions run on: its own bidding endpoint ("core") and no other platform; a banner
// inventory of id 1, a native one of id 2 that asks for a title and a main image, and a video one of id 3.
std::string container(const TestHTTPServer& server) {
    return R"({"id":1,"core":{"url":")" + server.url("/bid") +
           R"(","name":"core","domain":"127.0.0.1","type":"core"},"inventories":[)"
           R"({"id":1,"metadata":{"background_color":"","width":320,"height":50}},)"
           R"({"id":2,"format":"native-ads","metadata":{"background_color":"","width":300,"height":250,)"
           R"("assets":[{"type":"title","required":true},{"type":"img","w":300,"h":250}]}},)"
           R"({"id":3,"format":"video","metadata":{"background_color":"","width":640,"height":360}}],)"
           R"("capping":{"blacklist":0,"second":0,"minute":0,"hour":0,"day":0}})";
}

// A native response with the assets inventory 2 asks for, by the ids the kit gave them: the title (3) and the
// main image (2).
std::string nativeMarkup(const TestHTTPServer& server) {
    return R"({"ver":"1.2","assets":[{"id":3,"title":{"len":18,"text":"Loopback native ad"}},)"
           R"({"id":2,"img":{"url":")" +
           server.url("/img/main.png") + R"(","w":300,"h":250}}],"link":{"url":"https://loopback.example/"}})";
}

// A VAST document with one linear ad of ten seconds, whose impression goes to the network.
std::string vastMarkup(const TestHTTPServer& server) {
    return R"(<VAST version="4.0"><Ad id="loopback-video"><InLine><AdSystem>Loopback</AdSystem>)"
           R"(<AdTitle>Loopback video ad</AdTitle><Impression><![CDATA[)" +
           server.url("/vast/impression") +
           R"(]]></Impression><Creatives><Creative><Linear><Duration>00:00:10</Duration><MediaFiles>)"
           R"(<MediaFile delivery="progressive" type="video/mp4" width="640" height="360"><![CDATA[)" +
           server.url("/media/ad.mp4") +
           R"(]]></MediaFile></MediaFiles></Linear></Creative></Creatives>)"
           R"(</InLine></Ad></VAST>)";
}

// The bidder's markup for a bid request: of the kind its impression asks for.
std::string markupFor(const TestHTTPServer& server, std::string_view bidRequest) {
    const auto request = orbelan::platform::readJson(bidRequest);
    const auto* impressions = request ? request->find("imp") : nullptr;
    const auto* list = impressions ? impressions->ifArray() : nullptr;
    const auto* impression = list && !list->empty() ? &list->front() : nullptr;
    if (impression && impression->find("native")) return nativeMarkup(server);
    if (impression && impression->find("video")) return vastMarkup(server);
    return "<div>ad</div>";
}

void serve(TestHTTPServer& server, const Options& options, std::chrono::milliseconds containerDelay) {
    server.route("POST", "/container/" + options.writeKey, json(container(server), containerDelay));
    server.route("POST", "/bid", [&server, &options](const orbelan::testing::RecordedRequest& request) {
        std::string answer =
            R"({"id":"r","seatbid":[{"bid":[{"id":")" + std::string(kBidId) + R"(","impid":"1","price":1.5,"adm":)";
        orbelan::platform::appendJsonString(answer, markupFor(server, request.body));
        return json(answer + "}]}]}", std::chrono::milliseconds(options.bidderDelay));
    });
    server.route("GET", "/vast/impression", ScriptedResponse::text(""));
    server.route("POST", "/v1/b", ScriptedResponse::text("ok"));
    server.route("POST", "/api/unified-id",
                 json(R"({"code":0,"data":{"unifiedId":"loopback-uid","tokenId":"loopback-token"}})"));
    server.route("GET", "/cdn-cgi/trace", ScriptedResponse::text("ip=127.0.0.1\n"));
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program's exit status, or a text saying why there is none.
struct Ended {
    int status = -1;
    std::string failure;
};

Ended runHost(const Options& options, const std::string& origin, const std::filesystem::path& folder) {
    std::vector<std::string> variables{"ORBELAN_ENDPOINT_HOST_OVERRIDE=" + origin,
                                       "ORBELAN_SANDBOX=" + (folder / "sandbox").string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        if (variable.rfind("ORBELAN_ENDPOINT_HOST_OVERRIDE=", 0) != 0 && variable.rfind("ORBELAN_SANDBOX=", 0) != 0)
            variables.emplace_back(variable);
    }
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::vector<std::string> argumentTexts = options.program;
    std::vector<char*> arguments;
    for (auto& argument : argumentTexts) arguments.push_back(argument.data());
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (folder / "stdout").string();
    const std::string err = (folder / "stderr").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {-1, "could not start " + options.program[0]};

    const auto end = std::chrono::steady_clock::now() + kRunLimit;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) {
            if (WIFEXITED(status)) return {WEXITSTATUS(status), ""};
            return {-1, "ended by signal " + std::to_string(WTERMSIG(status))};
        }
        if (ended < 0) return {-1, "lost track of the program"};
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return {-1, "still running after " + std::to_string(kRunLimit.count()) + " s: killed"};
        }
        std::this_thread::sleep_for(10ms);
    }
}

// One run; prints a line saying how it went, and the program's output when it failed.
bool run(const Options& options, std::chrono::milliseconds containerDelay, int index) {
    const std::filesystem::path folder =
        options.work / ("container-" + std::to_string(containerDelay.count()) + "ms-run-" + std::to_string(index));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);

    TestHTTPServer server;
    if (!server.start()) {
        std::printf("the loopback ad network could not start\n");
        return false;
    }
    serve(server, options, containerDelay);
    const auto began = std::chrono::steady_clock::now();
    const Ended ended = runHost(options, server.baseURL(), folder);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    server.stop();

    const std::string output = contents(folder / "stdout");
    std::string failure = ended.failure;
    if (failure.empty() && ended.status != 0) failure = "exit status " + std::to_string(ended.status);
    for (const auto& text : options.expected) {
        if (failure.empty() && output.find(text) == std::string::npos) failure = "no \"" + text + "\" in its output";
    }
    std::printf("container after %lld ms, bidder after %ld ms, run %d of %d: %s in %lld ms\n",
                static_cast<long long>(containerDelay.count()), options.bidderDelay, index, options.runs,
                failure.empty() ? "passed" : failure.c_str(), static_cast<long long>(took.count()));
    if (failure.empty()) return true;
    std::printf("--- standard output\n%s--- standard error\n%s---\n", output.c_str(),
                contents(folder / "stderr").c_str());
    std::printf("requests the network received:\n");
    for (const auto& request : server.requests())
        std::printf("  %s %s\n", request.method.c_str(), request.path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --write-key KEY [--container-delay MS]... [--bidder-delay MS] [--runs N] "
                     "[--expect TEXT]... --work DIR -- PROGRAM [ARGUMENT]...\n",
                     argv[0]);
        return 2;
    }
    int failed = 0;
    for (long delay : options.containerDelays) {
        for (int index = 1; index <= options.runs; ++index) {
            if (!run(options, std::chrono::milliseconds(delay), index)) ++failed;
        }
    }
    std::printf("%d of %zu runs failed\n", failed,
                options.containerDelays.size() * static_cast<std::size_t>(options.runs));
    return failed == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
