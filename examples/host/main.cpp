// A host program that embeds the Orbelan kit, as an app would, through its public headers only: a tour
// of the whole kit. It serves its own ad network on 127.0.0.1 (container configuration, three bidders,
// the network's core endpoint, the identity service and the event collector), points the kit's endpoints
// at it, starts the kit from a configuration file, runs one auction per inventory (banner, video, native),
// reads the video slot's winning VAST markup with the kit's VAST client, shows a banner and an interstitial,
// loads and shows a native ad in a native-ad view, asks for one
// contextual ad at a time code of a video's indexing data, plays a video ad to its end in an ad media view, tracks a
// few events and a screen, goes to the background (which flushes the events), and prints what each side saw.

#include <httplib.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orbelan/Ads/AdSize.h"
#include "orbelan/Ads/AdType.h"
#include "orbelan/Ads/Banner/AdView.h"
#include "orbelan/Ads/FullScreen/InterstitialAd.h"
#include "orbelan/Ads/Indexing/AdIndexingLoader.h"
#include "orbelan/Ads/Native/NativeAd.h"
#include "orbelan/Ads/Native/NativeAdLoader.h"
#include "orbelan/Ads/Native/NativeAdView.h"
#include "orbelan/Ads/Video/AdMediaView.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Core/SDKVersion.h"
#include "orbelan/Environment.h"
#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Models/OpenRTB/Asset.h"
#include "orbelan/Models/OpenRTB/Bid.h"
#include "orbelan/Networking/AdRequest.h"
#include "orbelan/Orbelan.h"
#include "orbelan/VAST/VastClient.h"
#include "platform/device/Screen.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/json/Coding.h"
#include "platform/json/JsonReader.h"
#include "platform/json/JsonWriter.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"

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
    ~ApplicationLifecycle() { enterBackground(); }
    // Tells the kit the application went to the background (once); the kit flushes its events.
    void enterBackground() {
        if (inBackground_) return;
        inBackground_ = true;
        application_->post(AppNotification::didEnterBackground);
    }
    ApplicationLifecycle(const ApplicationLifecycle&) = delete;
    ApplicationLifecycle& operator=(const ApplicationLifecycle&) = delete;

private:
    std::shared_ptr<orbelan::platform::Application> application_ = orbelan::platform::Application::shared();
    bool inBackground_ = false;
};

constexpr const char* kWriteKey = "example-write-key";

// The publisher's ad network: every route answers on 127.0.0.1 from the server's own threads.
class LoopbackAdNetwork {
public:
    bool start() {
        // The kit keeps its connections open between requests, and each open connection holds one of the
        // server's threads: enough threads for every connection of the tour.
        server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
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
    // Answers GET and POST requests for path with a fixed body of a content type.
    void serve(const std::string& path, std::string body, std::string type) {
        auto handler = [body = std::move(body), type = std::move(type)](
                           const httplib::Request&, httplib::Response& response) { response.set_content(body, type); };
        server_.Get(path, handler);
        server_.Post(path, handler);
    }
    // Counts what the kit uploads to the event collector: analytics events, and bid-metric records (track
    // records carrying their auction step under context.adData).
    void collectEvents() {
        server_.Post("/v1/b", [this](const httplib::Request& request, httplib::Response& response) {
            auto body = orbelan::platform::readJson(request.body);
            const orbelan::platform::JsonValue* batch = body ? body->find("batch") : nullptr;
            std::lock_guard guard(lock_);
            if (batch && batch->ifArray()) {
                for (const auto& record : *batch->ifArray()) {
                    const orbelan::platform::JsonValue* context = record.find("context");
                    ++(context && context->find("adData") ? metricRecords_ : events_);
                }
            }
            ++uploads_;
            response.set_content("ok", "text/plain");
        });
    }
    // Answers the kit's public-IP look-up as the IP-echo service would, so that it succeeds on loopback too.
    void serveIPLookup() {
        server_.Get("/cdn-cgi/trace", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("fl=1\nh=127.0.0.1\nip=127.0.0.1\nts=0\n", "text/plain");
        });
    }
    // Answers the kit's unified-identity request with a token, counting the requests.
    void serveIdentity() {
        server_.Post("/api/unified-id", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard guard(lock_);
            ++identityRequests_;
            response.set_content(R"({"code":0,"data":{"unifiedId":"example-uid","tokenId":"example-token"}})",
                                 "application/json");
        });
    }
    std::size_t uploads() const {
        std::lock_guard guard(lock_);
        return uploads_;
    }
    std::size_t events() const {
        std::lock_guard guard(lock_);
        return events_;
    }
    std::size_t metricRecords() const {
        std::lock_guard guard(lock_);
        return metricRecords_;
    }
    std::size_t identityRequests() const {
        std::lock_guard guard(lock_);
        return identityRequests_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex lock_;
    std::size_t uploads_ = 0;
    std::size_t events_ = 0;
    std::size_t metricRecords_ = 0;
    std::size_t identityRequests_ = 0;
};

// A native response: a title, a main image served by the loopback network, a link and two trackers.
std::string nativeMarkup(const std::string& base) {
    return R"({"ver":"1.2","assets":[{"id":3,"title":{"len":40,"text":"Orbelan Coffee"}},)"
           R"({"id":2,"img":{"url":")" +
           base +
           R"(/img/coffee.png","w":1,"h":1}}],"link":{"url":"https://coffee.example/"},)"
           R"("eventtrackers":[{"event":1,"method":1,"url":")" +
           base + R"(/imp?r={{REQUEST_ID}}"}]})";
}

// A 1 x 1 PNG.
std::string tinyPNG() {
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
        0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
        0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Prints what a native-ad view tells its host.
class PrintingNativeDelegate : public orbelan::NativeAdViewDelegate {
public:
    void onNativeAdViewEvent(orbelan::NativeAdView&, const orbelan::NativeAdView::NativeAdEvent& event) override {
        std::string line = "Native view: " + event.data().name;
        if (event.data().message) line += " (" + *event.data().message + ")";
        if (auto content = event.mediaContent(); content && content->main) {
            line += ", main image " + content->main->url;
        }
        std::printf("%s\n", line.c_str());
        ++events;
    }
    void onNativeViewDidAdVideoLoadedSucess(orbelan::NativeAdView&) override {}
    int events = 0;
};

// Loads a native ad into a native-ad view (which pings its trackers), then fetches the ad's main image.
bool showNativeAd(std::int64_t unitID) {
    auto view = orbelan::NativeAdView::make({0, 0, 320, 300});
    auto delegate = std::make_shared<PrintingNativeDelegate>();
    view->setDelegate(delegate);
    std::printf(
        "Native view: the kit pings the ad's trackers over https at the tracker's own host, on the https port; "
        "this loopback network serves plain http on a port of its own, so the kit's line \"Perform rendered Tracker "
        "failed\" is expected here.\n");
    view->loadAd(unitID, orbelan::AdRequest());
    if (!RunLoop::main().runUntil([&] { return delegate->events > 0; }, 15s)) return false;

    std::shared_ptr<orbelan::NativeAd> ad;
    bool failed = false;
    auto loader = orbelan::NativeAdLoader::make(unitID);
    loader->setCompletion([&](orbelan::Result<std::any> result) {
        if (result.isSuccess()) ad = std::any_cast<std::shared_ptr<orbelan::NativeAd>>(result.value());
        failed = result.isFailure();
    });
    loader->loadNativeAd(orbelan::AdRequest());
    if (!RunLoop::main().runUntil([&] { return ad || failed; }, 15s) || !ad) return false;
    bool imageDone = false;
    ad->getMainImage([&](orbelan::Result<orbelan::Image> image) {
        if (const auto* fetched = image.ifSuccess()) {
            std::printf("Native ad: title \"%s\", main image %lld x %lld\n", ad->title().value_or("").c_str(),
                        static_cast<long long>(fetched->width()), static_cast<long long>(fetched->height()));
        } else {
            std::printf("Native ad: the main image failed (%s)\n", image.error().description().c_str());
        }
        imageDone = true;
    });
    return RunLoop::main().runUntil([&] { return imageDone; }, 15s);
}

// Fetches a video's indexing data, then asks for one contextual ad at a time code it covers.
bool runContextualAd(std::int64_t unitID) {
    std::optional<std::vector<std::int64_t>> starts;
    orbelan::Orbelan::getVideoIndexingDataByContentId("example-video", [&](auto result) {
        starts = result.isSuccess() ? result.value() : std::vector<std::int64_t>{};
    });
    if (!RunLoop::main().runUntil([&] { return starts.has_value(); }, 15s) || starts->empty()) return false;
    const std::int64_t second = starts->front() + 5;
    bool done = false;
    orbelan::AdIndexingLoader::loadAd(second, unitID, [&](orbelan::Result<std::any> result) {
        if (result.isSuccess()) {
            auto ad = std::any_cast<std::shared_ptr<orbelan::NativeAd>>(result.value());
            std::printf("Contextual ad at second %lld: \"%s\"\n", static_cast<long long>(second),
                        ad->title().value_or("").c_str());
        } else {
            std::printf("Contextual ad at second %lld: none (%s)\n", static_cast<long long>(second),
                        result.error().description().c_str());
        }
        done = true;
    });
    return RunLoop::main().runUntil([&] { return done; }, 15s);
}

// The loopback network's video ad: a 4-second linear ad whose impression and playback trackers go to
// /vast/track, behind a wrapper, as ad servers chain them.
std::string videoAdDocument(const std::string& base) {
    std::string tracking;
    for (const char* event : {"start", "firstQuartile", "midpoint", "thirdQuartile", "complete", "mute", "pause"}) {
        tracking += std::string("<Tracking event=\"") + event + "\"><![CDATA[" + base + "/vast/track?e=" + event +
                    "]]></Tracking>";
    }
    return "<VAST version=\"4.0\"><Ad id=\"coffee-video\"><InLine><AdSystem>Loopback</AdSystem>"
           "<AdTitle>Orbelan Coffee</AdTitle><Impression><![CDATA[" +
           base + "/vast/track?e=impression]]></Impression><Creatives><Creative><Linear>" +
           "<Duration>00:00:04</Duration><TrackingEvents>" + tracking + "</TrackingEvents><MediaFiles>" +
           "<MediaFile delivery=\"progressive\" type=\"video/mp4\" width=\"640\" height=\"360\"><![CDATA[" + base +
           "/media/coffee.mp4]]></MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad></VAST>";
}

std::string videoAdWrapper(const std::string& base) {
    return "<VAST version=\"4.0\"><Ad id=\"coffee-wrapper\"><Wrapper><AdSystem>Loopback</AdSystem>"
           "<VASTAdTagURI><![CDATA[" +
           base + "/vast/ad.xml]]></VASTAdTagURI>" +
           "<Creatives><Creative><Linear><TrackingEvents/></Linear></Creative></Creatives></Wrapper></Ad></VAST>";
}

// Plays the loopback network's video ad in an ad media view to its end, headlessly, on the real clock, and
// prints the trackers the kit fired. There is no decoder here: the host stands in for the media pipeline
// and reports the clip's length once the view has installed it.
bool playVideoAd(const std::string& base) {
    std::mutex lock;
    std::vector<std::string> fired;
    orbelan::VastClient::setTrackingLogOutput(
        [&](const std::string& label, const std::vector<orbelan::platform::URL>& urls) {
            if (urls.empty()) return;
            std::lock_guard guard(lock);
            fired.push_back(label);
        });
    auto firedCopy = [&] {
        std::lock_guard guard(lock);
        return fired;
    };
    auto view = orbelan::AdMediaView::make({0, 0, 375, 211});
    view->setVideo(videoAdWrapper(base));
    auto player = view->contentPlayer();
    bool played = RunLoop::main().runUntil([&] { return player->currentItem() != nullptr; }, 15s);
    if (played) {
        player->currentItem()->setDuration(4);
        played = RunLoop::main().runUntil(
            [&] {
                const auto seen = firedCopy();
                return std::find(seen.begin(), seen.end(), "COMPLETE") != seen.end();
            },
            15s);
    }
    orbelan::VastClient::setTrackingLogOutput(nullptr);
    std::string line;
    for (const auto& label : firedCopy()) line += (line.empty() ? "" : ", ") + label;
    std::printf("Video ad: %s %s (%.0f s, %s); trackers fired: %s\n", played ? "played" : "did not finish",
                player->currentItem() ? player->currentItem()->url().absoluteString().c_str() : "no media",
                player->currentTime(), player->isMuted() ? "muted" : "with sound", line.c_str());
    return played;
}

// A bid response with one seat bid holding one bid; its markup is a small page unless given.
std::string bidder(const std::string& bidId, double price, std::optional<std::string> markup = std::nullopt) {
    std::string response = R"({"id":"r","seatbid":[{"bid":[{"id":")" + bidId + R"(","impid":"1","price":)" +
                           std::to_string(price) + R"(,"adm":)";
    orbelan::platform::appendJsonString(response, markup.value_or("<div>" + bidId + "</div>"));
    return response + "}]}]}";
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
                             std::optional<float> floor, std::optional<std::string> passBack,
                             std::string format = "banner") {
    orbelan::Inventory unit;
    unit.id = id;
    unit.format = std::move(format);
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
        platform(3, "Gamma", base + "/bid/gamma"), platform(4, "Delta", base + "/bid/delta"),
        platform(5, "Epsilon", base + "/bid/epsilon")};
    container.inventories = {
        // Open auction: the highest bid wins.
        inventory(101, {platform(1, "Alpha", {}), platform(2, "Beta", {})}, std::nullopt, std::nullopt),
        // Gamma holds a direct deal here: its bid alone counts.
        inventory(102, {platform(2, "Beta", {}), platform(3, "Gamma", {}, 1)}, 1.0f, std::nullopt),
        // Nobody reaches the floor: the passback markup stands in.
        inventory(103, {platform(1, "Alpha", {}), platform(3, "Gamma", {})}, 9.0f, "<div>house ad</div>"),
        // A video slot, where Epsilon bids with a VAST document, and a native slot, where Delta bids with a
        // native response.
        inventory(104, {platform(5, "Epsilon", {})}, std::nullopt, std::nullopt, "video"),
        inventory(105, {platform(4, "Delta", {})}, std::nullopt, std::nullopt, "native-ads"),
    };
    // The native slot asks for a title and a main image; contextual requests find it by its type.
    auto& native = container.inventories.back();
    native.type = "native";
    for (const char* entry : {R"({"type":"title","required":true})", R"({"type":"img","w":1,"h":1})"}) {
        auto parsed = orbelan::platform::readJson(entry);
        if (!parsed) continue;
        if (!native.metadata.assets) native.metadata.assets.emplace();
        native.metadata.assets->push_back(orbelan::JSON::fromJsonValue(*parsed));
    }
    return container;
}

// What each inventory of the example container shows about an auction.
const char* explanation(std::int64_t unitId) {
    switch (unitId) {
        case 101: return "open auction: the highest bid wins";
        case 102: return "direct deal: Gamma's bid wins although Beta bids more";
        case 103: return "floor 9.00: no bid reaches it, so the inventory's passback markup stands in";
        case 104: return "video slot: the winning markup is a VAST document, read with the kit's VAST client";
        case 105: return "native slot: the winning markup is a native response";
        default: return "auction";
    }
}

// What a VAST document holds once the kit's VAST client has read it and followed its wrappers, or why it
// could not be read.
std::string describeVastMarkup(const std::string& markup) {
    std::optional<orbelan::VastModel> model;
    std::optional<orbelan::VastError> error;
    bool answered = false;
    orbelan::VastClient client(orbelan::VastClientOptions::forVideoView());
    client.parseVastData(markup, std::nullopt,
                         [&](std::optional<orbelan::VastModel> parsed, std::optional<orbelan::VastError> failure) {
                             model = std::move(parsed);
                             error = failure;
                             answered = true;
                         });
    if (!RunLoop::main().runUntil([&] { return answered; }, 15s)) return "a VAST document that took too long to read";
    if (!model) return "a VAST document that could not be read (" + (error ? description(*error) : "no model") + ")";
    const std::size_t ads = model->ads.size();
    std::string text =
        "a VAST " + model->version + " document with " + std::to_string(ads) + (ads == 1 ? " ad" : " ads");
    for (const auto& ad : model->ads) {
        text += ": \"" + ad.adTitle.value_or("untitled") + "\"";
        for (const auto& creative : ad.creatives) {
            if (!creative.linear) continue;
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.0f", creative.linear->duration.value_or(0));
            text += std::string(", a ") + seconds + " s linear creative";
            for (const auto& file : creative.linear->files.mediaFiles) {
                if (file.url) text += ", media file " + file.url->absoluteString();
            }
        }
    }
    return text;
}

// Runs one auction for an inventory, in its format, and prints its outcome; returns once the outcome is in.
bool runAuction(const orbelan::Inventory& unit) {
    std::optional<orbelan::Result<orbelan::Bid>> outcome;
    auto keep = [&](orbelan::Result<orbelan::Bid> result) { outcome = std::move(result); };
    if (unit.format == "native-ads") {
        orbelan::Asset::Request title;
        title.id = 1;
        title.required = 1;
        title.title = orbelan::AssetTitle::Request{};
        title.title->length = 90;
        orbelan::Orbelan::loadNativeAd(unit.id, {title}, orbelan::AdRequest(), keep);
    } else {
        const auto type = unit.format == "video" ? orbelan::AdType::video : orbelan::AdType::banner;
        orbelan::Orbelan::loadAd(unit.id, std::nullopt, type, orbelan::AdRequest(), keep);
    }
    if (!RunLoop::main().runUntil([&] { return outcome.has_value(); }, 15s)) return false;
    std::string line = "Inventory " + std::to_string(unit.id) + " (" + unit.format.value_or("any") + ", " +
                       explanation(unit.id) + "): ";
    if (const auto* bid = outcome->ifSuccess()) {
        char price[32];
        std::snprintf(price, sizeof price, "%.2f", static_cast<double>(bid->price));
        const std::string markup = bid->adMarkup.value_or("");
        line += "winning bid " + bid->id + ", price " + price + ", markup " +
                (unit.format == "video" ? describeVastMarkup(markup) : markup);
    } else {
        line += "no ad (" + outcome->error().description() + ")";
    }
    std::printf("%s\n", line.c_str());
    return true;
}

// Prints what a banner view and an interstitial hear.
struct ShownAdLog : orbelan::AdViewDelegate, orbelan::InterstitialAdDelegate {
    bool loaded = false;
    bool failed = false;
    bool dismissed = false;
    void adViewDidFailLoad(orbelan::AdView&, const std::string& error) override {
        std::printf("Banner: failed to load (%s)\n", error.c_str());
        failed = true;
    }
    void adViewDidLoad(orbelan::AdView&) override { loaded = true; }
    void adViewDidClickAd(orbelan::AdView&, const orbelan::platform::URL& url) override {
        std::printf("Banner: the page opened %s, reported as a click\n", url.absoluteString().c_str());
    }
    void adViewDidSuccessCLoseAd(orbelan::AdView& view, const std::string& text) override {
        std::printf("Banner: closed by its page (%s), %s\n", text.c_str(),
                    view.superview() ? "still in the layout" : "removed from the layout");
    }
    void adDidDismissScreentContentWith_ad(orbelan::InterstitialAd&) override {
        std::printf("Interstitial: closed by its page\n");
        dismissed = true;
    }
};

orbelan::platform::ScriptMessage closeMessage() {
    return {"bridge", orbelan::platform::JsonValue(R"({"action":"close_ad"})"), {true, std::nullopt}};
}

// Shows inventory 101 in a banner view placed in the app's screen, and as an interstitial, then does what a
// person would: taps a link of the banner and lets each page close its ad.
bool showBannerAndInterstitial() {
    orbelan::platform::Screen::setBounds({0, 0, 375, 812});
    auto log = std::make_shared<ShownAdLog>();
    auto root = std::make_shared<orbelan::platform::ViewController>();
    auto banner = orbelan::AdView::make();
    banner->setUnitID(101);
    banner->setAdType(orbelan::AdType::banner);
    banner->setAdSize(orbelan::AdSize::banner());
    banner->setDelegate(log);
    root->view()->addSubview(banner);
    banner->loadAd(orbelan::AdRequest());
    if (!RunLoop::main().runUntil([&] { return log->loaded || log->failed; }, 15s) || !log->loaded) return false;
    const auto size = banner->intrinsicContentSize();
    std::printf("Banner: inventory 101 shows a page of %zu characters at %.0fx%.0f points\n",
                banner->webView()->html()->size(), size.width, size.height);
    orbelan::platform::NavigationAction link;
    link.url = orbelan::platform::URL::parse("https://advertiser.example/landing");
    banner->webView()->requestNewWindow(link);
    banner->webView()->postScriptMessage(closeMessage());

    bool answered = false;
    std::shared_ptr<orbelan::InterstitialAd> interstitial;
    orbelan::InterstitialAd::loadAd(
        std::nullopt, std::nullopt, 101, std::nullopt, std::nullopt,
        [&](std::shared_ptr<orbelan::InterstitialAd> ad, std::optional<orbelan::AnyError> error) {
            if (error) std::printf("Interstitial: no ad (%s)\n", error->description().c_str());
            interstitial = std::move(ad);
            answered = true;
        });
    if (!RunLoop::main().runUntil([&] { return answered; }, 15s) || !interstitial) return false;
    interstitial->setDelegate(log);
    interstitial->present(root);
    if (!RunLoop::main().runUntil([&] { return root->presentedViewController() != nullptr; }, 5s)) return false;
    std::printf("Interstitial: presented full screen over the app's view controller\n");
    auto page = root->presentedViewController()->view()->subviews().front();
    std::static_pointer_cast<orbelan::AdView>(page)->webView()->postScriptMessage(closeMessage());
    std::printf("Interstitial: %s\n", root->presentedViewController() ? "still presented" : "dismissed");
    RunLoop::main().runUntilIdle(2s);
    return log->dismissed;
}

// Writes the host's info dictionary, holding the kit's write key, as a JSON file in directory.
std::string writeInfoDictionary(const std::string& directory) {
    const std::string path = directory + "/Info.json";
    std::ofstream(path) << R"({"CFBundleIdentifier":"com.example.host","CFBundleShortVersionString":"1.0",)"
                        << R"("CFBundleVersion":"1","OrbelanSDKConfig":{"writeKey":")" << kWriteKey << R"("}})";
    return path;
}

// A host that gives up after start still shuts the kit down before returning from main, so that no kit thread runs
// while the loopback network and the static objects are destroyed.
int endAfterFailure(LoopbackAdNetwork& network) {
    network.stop();
    orbelan::Orbelan::shutdown(1s);
    return EXIT_FAILURE;
}

}  // namespace

int main() {
    // Line by line, so that this program's lines and the kit's own (on standard error) keep their order when
    // both go to one pipe or file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("Orbelan Universal SDK %s\n", orbelan::sdkVersion().c_str());
    // The kit keeps its files (user state, event batches) in a sandbox of this run.
    char sandbox[] = "/tmp/orbelan-example-XXXXXX";
    if (::mkdtemp(sandbox) == nullptr || ::setenv("ORBELAN_SANDBOX", sandbox, 1) != 0) return EXIT_FAILURE;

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
    // Delta bids only on the native slot, with a native response as its markup, and Epsilon only on the video
    // slot, with the wrapper of the video ad played below.
    network.serveJson("/bid/delta", bidder("delta-1", 3.5, nativeMarkup(network.baseURL())));
    network.serveJson("/bid/epsilon", bidder("epsilon-1", 2.8, videoAdWrapper(network.baseURL())));
    network.serve("/img/coffee.png", tinyPNG(), "image/png");
    network.serve(
        "/sdk/v1/content/example-video/indexing",
        R"({"msg":"ok","data":{"content_id":1,"timecodes":[{"start":30,"end":90,"keywords":["coffee","morning"]}]}})",
        "application/json");
    network.serve("/vast/ad.xml", videoAdDocument(network.baseURL()), "application/xml");
    network.serve("/vast/track", "", "image/gif");
    network.serveIdentity();
    network.serveIPLookup();
    network.collectEvents();
    std::printf("Example host: loopback ad network at %s\n", network.baseURL().c_str());

    // Start from the configuration file, as an app starts from its Info.plist.
    orbelan::setEndpointHostOverride(network.baseURL());
    if (!orbelan::platform::Bundle::loadMain(writeInfoDictionary(sandbox))) return EXIT_FAILURE;
    orbelan::Orbelan::start();
    ApplicationLifecycle lifecycle;
    std::optional<orbelan::Container> container;
    if (!RunLoop::main().runUntil([&] { return (container = orbelan::Orbelan::adNetworkContainer()).has_value(); },
                                  15s)) {
        std::printf("Example host: the container did not arrive.\n");
        return endAfterFailure(network);
    }

    for (const auto& unit : container->inventories) {
        if (!runAuction(unit)) {
            std::printf("Example host: the auction of inventory %lld did not end.\n", static_cast<long long>(unit.id));
            network.stop();
            return EXIT_FAILURE;
        }
    }

    if (!showBannerAndInterstitial()) {
        std::printf("Example host: the banner or the interstitial could not be shown.\n");
        return endAfterFailure(network);
    }
    if (!showNativeAd(105) || !runContextualAd(105)) {
        std::printf("Example host: the native or contextual ad did not arrive.\n");
        return endAfterFailure(network);
    }
    if (!playVideoAd(network.baseURL())) {
        std::printf("Example host: the video ad did not play to its end.\n");
        return endAfterFailure(network);
    }

    orbelan::Orbelan::screen("Home", "Main");
    orbelan::Orbelan::track("Article Read", orbelan::PlatformDictionary{{"section", "sport"}, {"words", 840}});
    orbelan::Orbelan::identify("reader-42", orbelan::PlatformDictionary{{"plan", "free"}});
    orbelan::Orbelan::track("Video Started");
    std::printf(
        "Example host: tracked screen \"Home\", \"Article Read\", identify \"reader-42\", "
        "\"Video Started\" (and the application's lifecycle events).\n");

    // Going to the background uploads the events; the bid metrics go up 5 seconds after the last one.
    const std::size_t eventsBefore = network.events();
    lifecycle.enterBackground();
    if (!RunLoop::main().runUntil([&] { return network.metricRecords() > 0; }, 20s)) {
        std::printf("Example host: the bid metrics were not uploaded.\n");
        return endAfterFailure(network);
    }
    RunLoop::main().runUntil([&] { return network.events() > eventsBefore; }, 5s);
    RunLoop::main().runUntilIdle(2s);
    network.stop();
    std::printf("Example host: the identity service answered %zu request(s) with a token.\n",
                network.identityRequests());
    std::printf(
        "Example host: uploaded %zu events and %zu bid-metric records to the event collector in %zu "
        "upload(s).\n",
        network.events(), network.metricRecords(), network.uploads());
    // No kit thread may run while the program's static objects are destroyed.
    const bool delivered = orbelan::Orbelan::shutdown();
    std::printf("Example host: shutdown: %s\n",
                delivered ? "every event sent" : "events stay on disk for the next start");
    std::error_code ignored;
    std::filesystem::remove_all(sandbox, ignored);
    return EXIT_SUCCESS;
}
