// Uses a little of every part of the kit's public headers and checks what it gets; exits 0 when all holds.
// It starts the kit (endpoints on a closed loopback port, data under $ORBELAN_SANDBOX), adds plugins of its
// own that see and change an event, parses a VAST document, compares the kit's values, and keeps the kit's
// console quiet.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/Events/TrackEvent.h"
#include "orbelan/Analytics/Plugins/EventPlugin.h"
#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Core/PlatformValue.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Core/SDKVersion.h"
#include "orbelan/Diagnostics.h"
#include "orbelan/Environment.h"
#include "orbelan/Models/VAST/VastModel.h"
#include "orbelan/Networking/AdRequest.h"
#include "orbelan/Orbelan.h"
#include "orbelan/VAST/TrackingError.h"
#include "orbelan/VAST/VastClient.h"
#include "platform/dispatch/RunLoop.h"

namespace {

struct Context {
    std::string section;
    template <class C>
    void code(C& c) {
        c("section", section);
    }
};

bool check(bool holds, const char* what) {
    if (!holds) std::fprintf(stderr, "consumer: %s does not hold\n", what);
    return holds;
}

// Marks every track event it sees, in the enrichment phase.
class MarkingPlugin : public orbelan::EventPlugin {
public:
    orbelan::PluginType type() const override { return orbelan::PluginType::enrichment; }
    orbelan::EventPtr<orbelan::TrackEvent> track(orbelan::EventPtr<orbelan::TrackEvent> event) override {
        auto marked = std::make_shared<orbelan::TrackEvent>(*event);
        orbelan::JSON properties = marked->properties.value_or(orbelan::JSON(orbelan::JSON::Object{}));
        properties.setValue(std::optional<std::string>("by the host"), "marked");
        marked->properties = properties;
        return marked;
    }
};

// Keeps the names and marks of the track events that reach the after phase.
class RecordingPlugin : public orbelan::EventPlugin {
public:
    orbelan::PluginType type() const override { return orbelan::PluginType::after; }
    orbelan::EventPtr<orbelan::TrackEvent> track(orbelan::EventPtr<orbelan::TrackEvent> event) override {
        seen.push_back(event->event + "/" +
                       (event->properties ? event->properties->value<std::string>("marked").value_or("") : ""));
        return event;
    }
    std::vector<std::string> seen;
};

constexpr const char* kVast = R"(<VAST version="4.0"><Ad id="a1"><InLine><AdSystem>Host</AdSystem>
<AdTitle>Consumer</AdTitle><Impression><![CDATA[http://127.0.0.1:9/impression]]></Impression>
<Creatives><Creative><Linear><Duration>00:00:10</Duration><MediaFiles>
<MediaFile delivery="progressive" type="video/mp4" width="640" height="360"><![CDATA[http://127.0.0.1:9/a.mp4]]></MediaFile>
</MediaFiles></Linear></Creative></Creatives></InLine></Ad></VAST>)";

}  // namespace

int main() {
    bool ok = check(!orbelan::sdkVersion().empty(), "a version");

    orbelan::AdRequest request(Context{"sport"});
    ok &= check(request.context() && request.context()->value<std::string>("section") == "sport",
                "the ad request's context");

    auto failure = orbelan::Result<int>::failure(orbelan::OrbelanSDKError::generalError(
        orbelan::OrbelanSDKError::GeneralErrorReason::coreError("No available Ad")));
    ok &= check(failure.isFailure() && failure.error().errorDescription() == "No available Ad", "an error's text");

    // The kit's values compare in a host: their operators are the library's.
    using Dictionary = orbelan::PlatformValue::Dictionary;
    const orbelan::PlatformValue section(Dictionary{{"section", "sport"}});
    ok &= check(section == orbelan::PlatformValue(Dictionary{{"section", "sport"}}) &&
                    section != orbelan::PlatformValue(Dictionary{{"section", "news"}}),
                "comparing platform values");
    ok &= check(orbelan::TrackingError::noAdFound("a1") == orbelan::TrackingError::noAdFound("a1") &&
                    orbelan::TrackingError::noAdFound("a1") != orbelan::TrackingError::missingAdBreak(),
                "comparing tracking errors");

    ok &= check(orbelan::setEndpointHostOverride("http://127.0.0.1:9"), "the endpoint override");
    ok &= check(orbelan::batchEndpointURL().rfind("http://127.0.0.1:9/", 0) == 0, "the overridden endpoint");

    ok &= check(orbelan::platform::RunLoop::main().runUntilIdle(std::chrono::seconds(1)), "an idle main queue");

    // The kit's console lines would land in this program's output: it keeps them away.
    std::vector<std::string> lines;
    orbelan::Diagnostics::setHandler(
        [&](orbelan::Diagnostics::Level, std::string_view line) { lines.emplace_back(line); });
    orbelan::Diagnostics::silence();

    orbelan::Orbelan::start(orbelan::Orbelan::Config("consumer-key"));
    auto engine = orbelan::Analytics::sharedInstance();
    auto marking = engine->add(std::make_shared<MarkingPlugin>());
    auto recording = engine->add(std::make_shared<RecordingPlugin>());
    ok &= check(engine->find<RecordingPlugin>() == recording, "finding a host plugin");
    orbelan::Orbelan::track("consumer-event");
    orbelan::Orbelan::runMainQueueUntilIdle(std::chrono::seconds(1));
    ok &= check(recording->seen == std::vector<std::string>{"consumer-event/by the host"},
                "a host plugin that sees and changes an event");
    engine->remove(marking);
    orbelan::Orbelan::track("unmarked");
    orbelan::Orbelan::runMainQueueUntilIdle(std::chrono::seconds(1));
    ok &= check(recording->seen.size() == 2 && recording->seen[1] == "unmarked/", "removing a host plugin");

    std::optional<orbelan::VastModel> parsed;
    bool answered = false;
    orbelan::VastClient client(orbelan::VastClientOptions::forVideoView());
    client.parseVastData(kVast, std::nullopt,
                         [&](std::optional<orbelan::VastModel> model, std::optional<orbelan::VastError>) {
                             parsed = std::move(model);
                             answered = true;
                         });
    // The parse runs on the kit's own queue; its completion comes through the main queue.
    orbelan::platform::RunLoop::main().runUntil([&] { return answered; }, std::chrono::seconds(15));
    ok &= check(parsed && parsed->ads.size() == 1 && parsed->ads[0].adTitle == std::optional<std::string>("Consumer"),
                "a VAST document parsed through the installed headers");
    if (parsed && !parsed->ads.empty()) {
        orbelan::VastModel retitled = *parsed;
        ok &= check(retitled == *parsed, "a copy of a VAST model equal to it");
        retitled.ads[0].adTitle = "Retitled";
        ok &= check(retitled != *parsed, "a changed VAST model unequal");
    }

    orbelan::Orbelan::runMainQueueUntilIdle(std::chrono::seconds(1));
    ok &= check(lines.empty(), "a silenced console");
    // Nothing answers at the closed port: the tracked events stay on disk for the next start, and shutdown says
    // so in one line. Lines may come from the kit's threads.
    std::atomic<int> leftLines{0};
    orbelan::Diagnostics::setHandler([&](orbelan::Diagnostics::Level, std::string_view line) {
        if (line.find("stay on disk") != std::string_view::npos) ++leftLines;
    });
    ok &= check(!orbelan::Orbelan::shutdown(), "a shutdown that keeps the events nothing took");
    ok &= check(leftLines == 1, "the line saying what stays");
    orbelan::Diagnostics::writeToStandardError();

    std::printf("consumer of OrbelanUniversalSDK %s: %s\n", orbelan::sdkVersion().c_str(), ok ? "ok" : "FAILED");
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
