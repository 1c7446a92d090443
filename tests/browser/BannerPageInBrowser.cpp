// Loads the banner page the kit builds in headless Chromium, with a stand-in for the app's script bridge,
// and checks what a person would see: no script error, the creative at the top left at its size with no
// margin, its macros filled, and its close control posting {"action": "close_ad"} to the bridge.
// Exits 77 (skipped) when no browser is installed, 0 when every check holds, 1 otherwise.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Ads/Banner/AdView.h"
#include "platform/json/JsonReader.h"

// POSIX leaves it to the program to declare this variable. It is handed to posix_spawn so that the
// browser inherits this process's environment.
extern char** environ;

namespace {

// A 320x50 creative as networks send them: its close control posts "close_ad" through the bridge.
constexpr const char* kCreative =
    R"(<div id="ad" style="width:320px;height:50px;background:#1d4ed8;color:#fff;font:14px sans-serif" )"
    R"(data-price="{{AUCTION_PRICE}}" data-request="{{REQUEST_ID}}">Sample ad )"
    R"(<a id="close" href="#" onclick="window.webkit.messageHandlers.bridge.postMessage()"
    R"(JSON.stringify({action: 'close_ad'})); return false;">close</a></div>)";

// Stands for the app's bridge, records script errors, and once the page has loaded clicks the close
// control and writes what it measured into the page, where --dump-dom shows it.
constexpr const char* kBridgeStub = R"(<script>
window.__errors = [];
window.addEventListener('error', function (e) { window.__errors.push(String(e.message)); });
window.__posted = [];
window.webkit = {messageHandlers: {bridge: {postMessage: function (m) { window.__posted.push(m); }}}};
window.addEventListener('load', function () {
  var ad = document.getElementById('ad');
  var box = ad ? ad.getBoundingClientRect() : {left: -1, top: -1, width: -1, height: -1};
  var close = document.getElementById('close');
  if (close) close.click();
  var out = document.createElement('pre');
  out.id = 'results';
  out.textContent = JSON.stringify({
    errors: window.__errors, posted: window.__posted, left: box.left, top: box.top, width: box.width,
    height: box.height, bodyMargin: getComputedStyle(document.body).margin,
    price: ad ? ad.getAttribute('data-price') : null, request: ad ? ad.getAttribute('data-request') : null
  });
  document.body.appendChild(out);
});
</script>)";

// The environment variable wins, but only when it names something executable; a wrong value is
// passed over silently and the fixed paths are tried in order.
std::optional<std::string> findBrowser() {
    if (const char* chosen = std::getenv("ORBELAN_BROWSER"); chosen && access(chosen, X_OK) == 0) return chosen;
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return std::nullopt;
}

// Runs the browser (no shell) and returns its standard output; gives up after a minute.
std::optional<std::string> dumpDom(const std::string& browser, const std::filesystem::path& page,
                                   const std::filesystem::path& profile) {
    // The strings must outlive the spawn, because argv only points into them. The profile path
    // lies inside the test's temporary directory, so it goes away with it, and the 375-pixel
    // window leaves room for the 320-pixel creative.
    std::vector<std::string> args = {browser,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile.string(),
                                     "--window-size=375,800",
                                     "--virtual-time-budget=5000",
                                     "--dump-dom",
                                     "file://" + page.string()};
    // posix_spawn wants writable char pointers ending in a null one. Adding to args after this
    // point could move the strings and leave these pointers dangling.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end, the read end is closed, and
    // standard error is discarded so that browser chatter never mixes with the page.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, browser.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end: while it stays open, read never reports the end of
    // the output and the loop below would run until the deadline.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return std::nullopt;
    }
    std::string dom;
    // One deadline serves both the reading and the wait for exit, on a clock that changes to the
    // system time do not move.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[65536];
    for (;;) {
        // The time left is worked out anew each round, so output that trickles in cannot stretch
        // the minute: after 45 seconds, poll waits at most 15000 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{out[0], POLLIN, 0};
        // A time-out (0) and an error (-1) both just end the reading; the wait below then decides
        // whether the run counts.
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        // Zero means that the write end is closed, the normal way out of this loop.
        if (got <= 0) break;
        dom.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    // The browser closes its output a moment before it exits, longer on a loaded machine: the minute
    // covers that wait too.
    int status = 0;
    // With WNOHANG, 0 means that the child is still running. Its exit status is not looked at: the
    // caller judges the run by the text it printed.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // After the kill, a blocking wait reaps the child, so no zombie is left behind.
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            std::fprintf(stderr, "the browser did not finish within a minute\n");
            return std::nullopt;
        }
        // With no descriptors to watch, poll is simply a 20 ms sleep.
        poll(nullptr, 0, 20);
    }
    return dom;
}

// Undoes the escaping that the DOM dump applies to text. The ampersand must come last: "&amp;lt;"
// stands for the text "&lt;", and decoding the ampersand first would turn it into "<".
std::string unescapeText(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
        // The search resumes after the replacement, so "&amp;amp;" becomes "&amp;" and is not
        // decoded twice.
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += std::string(to).size()) {
            text.replace(at, std::string(from).size(), to);
        }
    }
    return text;
}

int failures = 0;

// A failed check is counted and the run goes on, so one run reports every broken expectation.
void check(bool holds, const std::string& what) {
    std::printf("%s %s\n", holds ? "ok  " : "FAIL", what.c_str());
    if (!holds) ++failures;
}

}  // namespace

int main() {
    const auto browser = findBrowser();
    if (!browser) {
        std::printf("no Chromium found (set ORBELAN_BROWSER to one): skipped\n");
        return 77;
    }

    auto view = orbelan::AdView::make();
    view->setAdType(orbelan::AdType::banner);
    // The request id and the price given here are what the macro checks below look for, as
    // "REQ-42" and "2.0".
    const auto page = view->makeAdMarkup(kCreative, "REQ-42", 2.0f);
    if (!page) {
        std::printf("FAIL the banner type gave no page\n");
        return 1;
    }
    // The stub goes in front of the page's head, so that it stands before any script of the creative.
    std::string served = *page;
    const std::string opening = "<!DOCTYPE html><html>";
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test. The insertion below relies on it for its offset.
    if (served.rfind(opening, 0) != 0) {
        std::printf("FAIL the page does not open with %s\n", opening.c_str());
        return 1;
    }
    served.insert(opening.size(), kBridgeStub);

    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/orbelan-browser-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::filesystem::path directory(pattern);
    const auto file = directory / "banner.html";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the browser opens it.
    std::ofstream(file) << served;

    const auto dom = dumpDom(*browser, file, directory / "profile");
    std::error_code ignored;
    // Removed before the output is judged, so none of the later returns leaves files behind. With
    // the error code overload, a failed removal does not throw or change the result.
    std::filesystem::remove_all(directory, ignored);
    if (!dom) {
        std::printf("FAIL the browser could not be run\n");
        return 1;
    }
    // The dump also holds the stub's own source, but that never spells out this tag, so only the
    // element it created matches. When the tag is absent, the second search starts at npos and
    // finds nothing either.
    const auto start = dom->find("<pre id=\"results\">");
    const auto end = dom->find("</pre>", start);
    if (start == std::string::npos || end == std::string::npos) {
        std::printf("FAIL the page wrote no results; the browser printed:\n%s\n", dom->substr(0, 2000).c_str());
        return 1;
    }
    // 18 is the length of the opening tag <pre id="results">.
    const auto json = unescapeText(dom->substr(start + 18, end - start - 18));
    auto results = orbelan::platform::readJson(json);
    if (!results) {
        std::printf("FAIL unreadable results: %s\n", json.c_str());
        return 1;
    }
    const auto& r = results.value();
    // A missing or non-numeric member gives -999, which no check expects, so it shows up as a
    // failed check.
    auto number = [&](const char* key) {
        const auto* value = r.find(key);
        auto decimal = value ? value->ifNumber() : std::nullopt;
        return decimal ? decimal->toDouble() : -999.0;
    };
    auto text = [&](const char* key) {
        const auto* value = r.find(key);
        auto string = value ? value->ifString() : std::nullopt;
        return string ? std::string(*string) : std::string("<none>");
    };

    const auto* errors = r.find("errors");
    // The label carries the whole results text, so the log shows every measured value even when a
    // later check fails.
    check(errors && errors->ifArray() && errors->ifArray()->empty(), "no script error: " + json);
    check(number("left") == 0 && number("top") == 0, "the creative sits at the top left");
    check(number("width") == 320 && number("height") == 50, "the creative keeps its 320x50 size");
    check(text("bodyMargin") == "0px", "the body has no margin");
    check(text("price") == "2.0", "the price macro became 2.0");
    check(text("request") == "REQ-42", "the request-id macro became the request id");
    // This searches the whole dump, the stub's script included, so the stub must never contain two
    // opening braces in a row.
    check(dom->find("{{") == std::string::npos, "no macro is left in the page");

    bool closePosted = false;
    // Exactly one message is required: a click that posts twice fails as surely as one that posts
    // nothing.
    if (const auto* posted = r.find("posted"); posted && posted->ifArray() && posted->ifArray()->size() == 1) {
        // The creative posts the output of JSON.stringify, so the entry is a string that holds
        // JSON and has to be parsed a second time.
        if (auto body = (*posted->ifArray())[0].ifString()) {
            auto message = orbelan::platform::readJson(*body);
            if (message) {
                const auto* action = message.value().find("action");
                closePosted = action && action->ifString() == std::optional<std::string_view>("close_ad") &&
                              message.value().ifObject()->size() == 1;
            }
        }
    }
    check(closePosted, "the close control posted {\"action\": \"close_ad\"} to the bridge");

    // 8 is the number of check calls on this path; adding or removing one means changing it here
    // too.
    std::printf("%d passed, %d failed\n", 8 - failures, failures);
    return failures == 0 ? 0 : 1;
}
