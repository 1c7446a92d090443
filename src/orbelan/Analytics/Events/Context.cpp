#include "orbelan/Analytics/Events/Context.h"

#include <cctype>

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/Events/VendorSystem.h"
#include "orbelan/Core/ErrorCase.h"
#include "orbelan/Core/SDKVersion.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/FetchIPRequest.h"
#include "orbelan/Utils/Helpers.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"
#include "platform/system/UUID.h"
#include "platform/text/Normalization.h"
#include "platform/thread/HookSlot.h"
#include "platform/time/Clock.h"
#include "platform/time/TimeZone.h"

namespace orbelan {
namespace {

// The replacement look-up, made on first use so that a setter running during static initialisation
// (a test program's) finds it constructed.
platform::HookSlot<Context::IPLookup>& lookupSlot() {
    static platform::HookSlot<Context::IPLookup> slot;
    return slot;
}

// The facts object read for every context of the process.
const VendorSystem& vendor() {
    static const VendorSystem& system = VendorSystem::current();
    return system;
}

std::string numberText(double value) {
    std::string text;
    detail::appendDescription(text, value);
    return text;
}

platform::JsonValue flagText(bool flag) { return platform::JsonValue(flag ? "true" : "false"); }

// "network" for a connection of kind, or for none; its members are made in key order, so they need no
// sorting.
JSON makeNetworkContext(std::optional<ConnectionKind> kind) {
    JSON::Object network;
    network.reserve(3);
    network.emplace_hint(network.end(), "bluetooth", flagText(kind == ConnectionKind::bluetooth));
    network.emplace_hint(network.end(), "cellular", flagText(kind == ConnectionKind::cellular));
    network.emplace_hint(network.end(), "wifi", flagText(kind == ConnectionKind::wifi));
    return JSON(std::move(network));
}

// "network" of the connection now. There are four of them, made once: every event takes a copy.
const JSON& networkContext() {
    static const JSON kNone = makeNetworkContext(std::nullopt);
    static const JSON kCellular = makeNetworkContext(ConnectionKind::cellular);
    static const JSON kWifi = makeNetworkContext(ConnectionKind::wifi);
    static const JSON kBluetooth = makeNetworkContext(ConnectionKind::bluetooth);
    const auto kind = vendor().connection().onlineKind();
    if (!kind) return kNone;
    switch (*kind) {
        case ConnectionKind::cellular: return kCellular;
        case ConnectionKind::wifi: return kWifi;
        case ConnectionKind::bluetooth: return kBluetooth;
    }
    return kNone;
}

// Splits at the platform's newline characters: LF, VT, FF, CR, NEL, LINE and PARAGRAPH SEPARATOR.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t width = 0;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            width = 1;
        } else if (text.substr(i, 2) == "\xC2\x85") {
            width = 2;
        } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
            width = 3;
        }
        if (width == 0) {
            ++i;
            continue;
        }
        result.push_back(text.substr(start, i - start));
        i += width;
        start = i;
    }
    result.push_back(text.substr(start));
    return result;
}

}  // namespace

Context::Context() {
    {
        auto context = std::make_shared<const JSON::Object>(makeStaticContext());
        platform::MutexLock guard(state_->lock);
        state_->staticContext = std::move(context);
    }
    fetchIPAddress([state = state_](Result<std::string> result) {
        // Kept alive by this completion; the plugin itself may be gone by now.
        storeIPResult(*state, result);
    });
}

JSON::Object Context::staticContext() const { return *sharedStaticContext(); }

std::shared_ptr<const JSON::Object> Context::sharedStaticContext() const {
    platform::MutexLock guard(state_->lock);
    return state_->staticContext;
}

JSON::Object Context::makeStaticContext() {
    JSON::Object context;
    context.insert_or_assign("library",
                             JSON::object({{"name", JSON("orbelan-universal-sdk")}, {"version", JSON(sdkVersion())}}));

    const platform::Bundle bundle = platform::Bundle::main();
    platform::JsonValue::Object merged = bundle.infoDictionary();
    for (const auto& [key, value] : bundle.localizedInfoDictionary()) merged.insert_or_assign(key, value);
    if (!merged.empty()) {
        const auto entry = [&](const char* key) {
            const auto found = merged.find(key);
            return found == merged.end() ? JSON("") : JSON::fromJsonValue(found->second);
        };
        context.insert_or_assign("app", JSON::object({{"name", entry("CFBundleDisplayName")},
                                                      {"version", entry("CFBundleShortVersionString")},
                                                      {"build", entry("CFBundleVersion")},
                                                      {"namespace", JSON(bundle.bundleIdentifier().value_or(""))}}));
    }
    addDeviceContext(context);
    return context;
}

void Context::addDeviceContext(JSON::Object& context) {
    const VendorSystem& system = vendor();
    context.insert_or_assign("device", JSON::object({{"manufacturer", JSON(system.manufacturer())},
                                                     {"type", JSON(system.type())},
                                                     {"model", JSON(system.model())},
                                                     {"name", JSON(system.name())},
                                                     {"id", JSON(system.identifierForVendor().value_or(""))}}));
    context.insert_or_assign(
        "os", JSON::object({{"name", JSON(system.systemName())}, {"version", JSON(system.systemVersion())}}));
    const ScreenSize screen = system.screenSize();
    context.insert_or_assign("screen", JSON::object({{"width", JSON(numberText(screen.width))},
                                                     {"height", JSON(numberText(screen.height))},
                                                     {"density", JSON(numberText(screen.density))}}));
    if (auto userAgent = system.userAgent()) {
        context.insert_or_assign("userAgent", JSON(std::move(*userAgent)));
    } else {
        context.erase("userAgent");
    }
    const auto languages = platform::Locale::preferredLanguages();
    if (!languages.empty()) context.insert_or_assign("locale", JSON(languages.front()));
    context.insert_or_assign("timezone", JSON(platform::TimeZone::currentIdentifier()));
    context.insert_or_assign("channel", JSON("mobile"));
    context.insert_or_assign(
        "session", JSON::object({{"id", JSON(platform::uuidString())},
                                 {"startedAt", JSON(sharedTimestampFormatter().string(platform::Clock::wallNow()))}}));
}

void Context::addNetworkContext(JSON::Object& context) { context.insert_or_assign("network", networkContext()); }

void Context::fetchIPAddress(IPCompletion completion) {
    IPLookup lookup = lookupSlot().get();
    auto parse = [completion = std::move(completion)](Result<std::string> answer) {
        completion(answer.isSuccess() ? parseIP(answer.value()) : std::move(answer));
    };
    if (lookup) return lookup(std::move(parse));
    Session::sharedInstance()->send(FetchIPRequest(), CallbackQueue::currentMainOrAsync(), std::move(parse));
}

Result<std::string> Context::parseIP(std::string_view text) {
    for (std::string_view line : lines(text)) {
        if (line.substr(0, 3) != "ip=") continue;
        std::vector<std::string_view> pieces;
        for (std::size_t start = 0; start <= line.size();) {
            const std::size_t end = std::min(line.find('=', start), line.size());
            if (end > start) pieces.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        // A bare "ip=" has no address piece: a failure like a missing line, never an out-of-range read.
        if (pieces.size() < 2) break;
        std::string address(pieces[1]);
        for (char& c : address) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return Result<std::string>::success(std::move(address));
    }
    return Result<std::string>::failure(
        OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError("Failed to get IP Address")));
}

void Context::handleIPResult(const Result<std::string>& result) { storeIPResult(*state_, result); }

void Context::storeIPResult(State& state, const Result<std::string>& result) {
    if (result.isFailure()) {
        sdkPrint("Couldn't detect IP Address: ", caseDescription(result.error()));
        return;
    }
    platform::MutexLock guard(state.lock);
    auto context = std::make_shared<JSON::Object>(*state.staticContext);
    context->insert_or_assign("ip", JSON(result.value()));
    state.staticContext = std::move(context);
}

void Context::setIPLookup(IPLookup lookup) { lookupSlot().set(std::move(lookup)); }

EventPtr<RawEvent> Context::execute(EventPtr<RawEvent> event) {
    if (!event) return event;
    // An event that nobody else holds (the usual case: the engine hands each event on by moving it) is
    // changed in place; one that is shared is copied first, so that no other holder sees it change.
    std::shared_ptr<RawEvent> changed;
    if (event.use_count() == 1) {
        changed = std::const_pointer_cast<RawEvent>(std::move(event));
    } else {
        changed = event->clone();
        event.reset();
    }
    // The static context is copied whole; what goes over it is put in place, in the order in which it wins:
    // the network flags, the event's own members, the user's traits.
    JSON::Object context(*sharedStaticContext());
    context.insert_or_assign("network", networkContext());
    if (changed->context) {
        platform::JsonValue own = std::move(*changed->context).jsonValue();
        if (JSON::Object* members = own.ifObject()) {
            for (auto& [key, value] : *members) context.insert_or_assign(key, std::move(value));
        }
    }
    if (auto engine = analytics()) {
        auto traits =
            engine->store().read<UserInfo>([](const UserInfo* state) { return state ? state->traits : std::nullopt; });
        if (traits) {
            if (traits->isObject()) {
                context.insert_or_assign("traits", std::move(*traits));
            } else {
                context.erase("traits");
            }
        }
    }
    changed->context = JSON(std::move(context));
    return changed;
}

}  // namespace orbelan
