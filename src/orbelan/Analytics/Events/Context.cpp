#include "orbelan/Analytics/Events/Context.h"

#include <algorithm>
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

// Whether two trees are the same to the byte, so that both are written as the same text: texts and keys
// byte for byte, numbers by their written form.
bool identical(const platform::JsonValue& a, const platform::JsonValue& b) {
    using Kind = platform::JsonValue::Kind;
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Kind::null: return true;
        case Kind::boolean: return *a.ifBool() == *b.ifBool();
        case Kind::number: {
            char left[platform::Decimal::kMaxTextLength];
            char right[platform::Decimal::kMaxTextLength];
            return std::string_view(left, a.ifNumber()->write(left)) ==
                   std::string_view(right, b.ifNumber()->write(right));
        }
        case Kind::string: return *a.ifString() == *b.ifString();
        case Kind::array:
            return std::equal(a.ifArray()->begin(), a.ifArray()->end(), b.ifArray()->begin(), b.ifArray()->end(),
                              identical);
        case Kind::object:
            return std::equal(a.ifObject()->begin(), a.ifObject()->end(), b.ifObject()->begin(), b.ifObject()->end(),
                              [](const platform::JsonMember& x, const platform::JsonMember& y) {
                                  return x.first.view() == y.first.view() && identical(x.second, y.second);
                              });
    }
    return false;
}

bool sameTraits(const std::optional<JSON>& a, const std::optional<JSON>& b) {
    return a.has_value() == b.has_value() && (!a || identical(a->jsonValue(), b->jsonValue()));
}

// An event's context: the static context with, over it in the order in which they win, the network flags,
// the event's own members and the user's traits (an object replaces the event's, anything else removes
// them).
JSON::Object mergedContext(const JSON::Object& staticContext, const JSON& network, JSON::Object* own,
                           std::optional<JSON> traits) {
    JSON::Object context(staticContext);
    context.insert_or_assign("network", network);
    if (own != nullptr) {
        for (auto& [key, value] : *own) context.insert_or_assign(key, std::move(value));
    }
    if (traits) {
        if (traits->isObject()) {
            context.insert_or_assign("traits", std::move(*traits).jsonValue());
        } else {
            context.erase("traits");
        }
    }
    return context;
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
    std::optional<JSON> traits;
    if (auto engine = analytics()) {
        traits =
            engine->store().read<UserInfo>([](const UserInfo* state) { return state ? state->traits : std::nullopt; });
    }
    const JSON& network = networkContext();
    std::shared_ptr<const JSON::Object> shared;
    std::shared_ptr<const Made> last;
    {
        platform::MutexLock guard(state_->lock);
        shared = state_->staticContext;
        last = state_->lastMade;
    }
    platform::JsonValue own = changed->context ? std::move(*changed->context).jsonValue() : platform::JsonValue();
    JSON::Object* members = own.ifObject();
    if (members != nullptr && !members->empty()) {
        changed->context = JSON(mergedContext(*shared, network, members, std::move(traits)));
        return changed;
    }
    // The usual event brings no context of its own: it shares the one made last when nothing it is made of
    // has changed since.
    if (last && last->staticContext == shared && last->network == &network && sameTraits(last->traits, traits)) {
        changed->context = last->context;
        return changed;
    }
    auto made = std::make_shared<Made>();
    made->staticContext = shared;
    made->network = &network;
    made->traits = traits;
    made->context = JSON::shared(JSON(mergedContext(*shared, network, nullptr, std::move(traits))));
    changed->context = made->context;
    platform::MutexLock guard(state_->lock);
    state_->lastMade = std::move(made);
    return changed;
}

}  // namespace orbelan
