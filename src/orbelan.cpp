// The C interface over the kit's facade: checks every text that crosses it, and converts values.
#include "orbelan.h"

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbelan/Analytics/Events/EventProperties.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Core/SDKVersion.h"
#include "orbelan/Diagnostics.h"
#include "orbelan/Orbelan.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/json/JsonReader.h"
#include "platform/system/Console.h"

// C callers see only a pointer to this. orbelan_config_new allocates it and orbelan_config_free
// deletes it.
struct orbelan_config {
    orbelan::Orbelan::Config config;
};

namespace {

// text as a string when it is present and valid UTF-8.
std::optional<std::string> utf8Text(const char* text) {
    // NULL and invalid UTF-8 both give nullopt, so a caller that must tell them apart tests for
    // NULL first.
    if (text == nullptr) return std::nullopt;
    const std::string_view view(text);
    if (!simdjson::validate_utf8(view.data(), view.size())) return std::nullopt;
    return std::string(view);
}

// Converts a parsed JSON tree by recursion, one call level for each level of nesting; the depth
// limit that Arguments::dictionary sets for the reader also bounds this recursion. A value that
// none of the tests takes, such as JSON null, becomes a default PlatformValue.
orbelan::PlatformValue platformValue(const orbelan::platform::JsonValue& json) {
    using orbelan::PlatformValue;
    if (const bool* flag = json.ifBool()) return PlatformValue(*flag);
    if (const auto number = json.ifNumber()) return PlatformValue(*number);
    if (const auto text = json.ifString()) return PlatformValue(*text);
    if (const auto* array = json.ifArray()) {
        PlatformValue::Array values;
        for (const auto& element : *array) values.push_back(platformValue(element));
        return PlatformValue(std::move(values));
    }
    if (const auto* object = json.ifObject()) {
        PlatformValue::Dictionary values;
        for (const auto& [key, element] : *object) values.emplace(key, platformValue(element));
        return PlatformValue(std::move(values));
    }
    return PlatformValue();
}

// The arguments of one call of the event API, checked in order; the first refused one is the call's refusal, which
// one error-level line tells the host, naming the call and the cause, before the call gives false.
class Arguments {
public:
    // Keeps only a view of the name, so the text must outlive this object; the callers below pass
    // string literals.
    explicit Arguments(std::string_view call) : call_(call) {}

    // A text that must be present and UTF-8.
    std::optional<std::string> text(const char* text, std::string_view name) {
        // NULL is refused here because optionalText would take it as "none".
        if (text == nullptr) return refuse(std::string(name) + " is NULL");
        return optionalText(text, name);
    }
    // A text that may be NULL (none), else UTF-8.
    std::optional<std::string> optionalText(const char* text, std::string_view name) {
        // An empty result means either "none given" or "refused". Only passed() tells the two
        // apart, so callers ask it before they use any value.
        if (text == nullptr) return std::nullopt;
        auto checked = utf8Text(text);
        if (!checked) return refuse(std::string(name) + " is not valid UTF-8");
        return checked;
    }
    // A dictionary from a JSON object text that may be NULL (none).
    std::optional<orbelan::PlatformDictionary> dictionary(const char* json, std::string_view name) {
        // Empty for NULL and for invalid UTF-8 alike; in the second case the refusal is already
        // recorded.
        auto text = optionalText(json, name);
        if (!text) return std::nullopt;
        // As deep as the engine takes properties and traits: deeper ones are refused here, with their cause.
        orbelan::platform::JsonReadOptions options;
        options.maxDepth = orbelan::EventProperties::kMaxDepth;
        auto parsed = orbelan::platform::readJson(*text, options);
        if (!parsed) return refuse(std::string(name) + " is not JSON the kit can read: " + parsed.error().message);
        // A text such as [1] is valid JSON and gets this far. Refusing it here guarantees that
        // platformValue returns a dictionary, which the dereference below relies on.
        if (!parsed->ifObject()) return refuse(std::string(name) + " is not a JSON object");
        auto value = platformValue(*parsed);
        return std::move(*value.ifDictionary());
    }
    // True when no argument was refused; else tells the host why and gives false.
    bool passed() const {
        // Writes its line on each failing call, so every entry point asks once. A missing name
        // gives "[OrbelanUniversalSDK] orbelan_trackWithName_properties refused the call, sending
        // nothing: name is NULL."
        if (!refusal_) return true;
        orbelan::platform::Console::writeLine(
            "[OrbelanUniversalSDK] " + std::string(call_) + " refused the call, sending nothing: " + *refusal_ + ".",
            orbelan::platform::Console::Level::error);
        return false;
    }

private:
    // Returning nullopt_t lets each check end in "return refuse(...)" whatever type its optional
    // holds. Later causes are dropped: with a NULL name and broken properties, only the name is
    // reported.
    std::nullopt_t refuse(std::string why) {
        if (!refusal_) refusal_ = std::move(why);
        return std::nullopt;
    }

    std::string_view call_;
    std::optional<std::string> refusal_;
};

// Copies the configuration, so the caller's handle stays intact and can be used again or freed
// after the call. NULL becomes nullopt, which stands for the info dictionary's keys.
std::optional<orbelan::Orbelan::Config> configOf(const orbelan_config* config) {
    if (config == nullptr) return std::nullopt;
    return config->config;
}

// A C enum's value as the int a C caller may have passed: in C++ reading an enum outside its listed values is
// undefined, so its bytes are read instead.
template <typename Enum>
int cEnumValue(const Enum& value) {
    // The copy below reads sizeof(int) bytes, so a build that gives the enum another size must
    // fail to compile.
    static_assert(sizeof(Enum) == sizeof(int));
    int raw = 0;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

// A caller's time-out as a wait: negative is none, and a huge one is held to a year, which the clock's
// nanosecond count takes without overflowing.
std::chrono::milliseconds waitBound(int64_t timeoutMs) {
    // 31,536,000,000 ms, about 3.2e16 ns, against a 64-bit limit of about 9.2e18. A time-out of -5
    // becomes 0, and INT64_MAX becomes this value.
    constexpr int64_t kLongest = int64_t{365} * 24 * 60 * 60 * 1000;
    return std::chrono::milliseconds(std::clamp<int64_t>(timeoutMs, 0, kLongest));
}

}  // namespace

extern "C" {

orbelan_config* orbelan_config_new(const char* write_key, const char* write_key_for_ad_network) {
    auto writeKey = utf8Text(write_key);
    if (!writeKey) return nullptr;
    std::optional<std::string> adKey;
    // A NULL ad network key means none, while one that is present but not UTF-8 fails the whole
    // call instead of being dropped silently.
    if (write_key_for_ad_network != nullptr) {
        adKey = utf8Text(write_key_for_ad_network);
        if (!adKey) return nullptr;
    }
    return new orbelan_config{orbelan::Orbelan::Config(std::move(*writeKey), std::move(adKey))};
}

void orbelan_config_free(orbelan_config* config) { delete config; }

bool orbelan_load_info_dictionary(const char* path) {
    return orbelan_load_info_dictionary_explaining(path, nullptr, 0);
}

bool orbelan_load_info_dictionary_explaining(const char* path, char* reason, size_t reason_size) {
    auto text = utf8Text(path);
    // The optional holds the failure's text, so an empty one means success. A NULL path gets the
    // UTF-8 message too.
    std::optional<std::string> failure =
        text ? orbelan::Orbelan::loadInfoDictionary(*text) : std::optional<std::string>("the path is not UTF-8 text");
    if (!failure) return true;
    if (reason != nullptr && reason_size > 0) {
        // Leaves one byte for the NUL and counts bytes, not characters: a reason_size of 8 turns
        // "the path is not UTF-8 text" into "the pat". On success the buffer is left untouched.
        const std::size_t length = std::min(failure->size(), reason_size - 1);
        std::memcpy(reason, failure->data(), length);
        reason[length] = '\0';
    }
    return false;
}

const char* orbelan_version(void) {
    // Static, so the returned pointer stays valid after the call; the text is built once, on first
    // use.
    static const std::string version = orbelan::sdkVersion();
    return version.c_str();
}

bool orbelan_set_diagnostics(orbelan_diagnostics_mode mode, orbelan_diagnostics_callback callback, void* user_data) {
    // A value outside the listed modes matches no case and reaches the final return false with
    // nothing changed.
    switch (cEnumValue(mode)) {
        case ORBELAN_DIAGNOSTICS_STANDARD_ERROR: orbelan::Diagnostics::writeToStandardError(); return true;
        case ORBELAN_DIAGNOSTICS_SILENT: orbelan::Diagnostics::silence(); return true;
        case ORBELAN_DIAGNOSTICS_CALLBACK:
            if (callback == nullptr) return false;
            // The handler keeps both raw pointers, so user_data must stay valid for as long as
            // this handler can be called.
            orbelan::Diagnostics::setHandler(
                [callback, user_data](orbelan::Diagnostics::Level level, std::string_view line) {
                    // A string_view need not end in NUL, so the line is copied for C. The
                    // callback's pointer is valid only until it returns.
                    const std::string text(line);
                    callback(level == orbelan::Diagnostics::Level::error ? ORBELAN_DIAGNOSTICS_ERROR
                                                                         : ORBELAN_DIAGNOSTICS_INFO,
                             text.c_str(), user_data);
                });
            return true;
    }
    return false;
}

void orbelan_set_system_log_enabled(bool enabled) { orbelan::Diagnostics::setSystemLogEnabled(enabled); }

void orbelan_startWithConfig(const orbelan_config* config) { orbelan::Orbelan::start(configOf(config)); }

int64_t orbelan_environment(void) { return orbelan::toRaw(orbelan::Orbelan::environment()); }

bool orbelan_setEnvironment(int64_t environment) { return orbelan::Orbelan::setEnvironment(environment); }

bool orbelan_trackWithName_properties(const char* name, const char* properties_json) {
    Arguments arguments("orbelan_trackWithName_properties");
    auto text = arguments.text(name, "name");
    auto properties = arguments.dictionary(properties_json, "properties_json");
    // After this check text surely holds a value, since a missing one was refused; properties may
    // still be empty, meaning none. The other event calls follow the same order: check all
    // arguments, ask passed(), then dereference.
    if (!arguments.passed()) return false;
    orbelan::Orbelan::track(std::move(*text), std::move(properties));
    return true;
}

bool orbelan_identifyWithUserId_traits(const char* user_id, const char* traits_json) {
    Arguments arguments("orbelan_identifyWithUserId_traits");
    auto userId = arguments.text(user_id, "user_id");
    auto traits = arguments.dictionary(traits_json, "traits_json");
    if (!arguments.passed()) return false;
    orbelan::Orbelan::identify(std::move(*userId), std::move(traits));
    return true;
}

bool orbelan_identifyWithUserId(const char* user_id) {
    Arguments arguments("orbelan_identifyWithUserId");
    auto userId = arguments.text(user_id, "user_id");
    if (!arguments.passed()) return false;
    orbelan::Orbelan::identify(std::move(*userId));
    return true;
}

bool orbelan_screenWithTitle_category(const char* title, const char* category) {
    Arguments arguments("orbelan_screenWithTitle_category");
    auto text = arguments.text(title, "title");
    // NULL passes as no category, but a category that is not UTF-8 refuses the whole call.
    auto categoryText = arguments.optionalText(category, "category");
    if (!arguments.passed()) return false;
    orbelan::Orbelan::screen(std::move(*text), std::move(categoryText));
    return true;
}

bool orbelan_screenWithTitle_properties(const char* title, const char* properties_json) {
    Arguments arguments("orbelan_screenWithTitle_properties");
    auto text = arguments.text(title, "title");
    auto properties = arguments.dictionary(properties_json, "properties_json");
    if (!arguments.passed()) return false;
    // The nullopt fills the category's place, which this form of the call does not offer.
    orbelan::Orbelan::screen(std::move(*text), std::nullopt, std::move(properties));
    return true;
}

bool orbelan_groupWithGroupId(const char* group_id) {
    Arguments arguments("orbelan_groupWithGroupId");
    auto groupId = arguments.text(group_id, "group_id");
    if (!arguments.passed()) return false;
    orbelan::Orbelan::group(std::move(*groupId));
    return true;
}

bool orbelan_groupWithGroupId_traits(const char* group_id, const char* traits_json) {
    Arguments arguments("orbelan_groupWithGroupId_traits");
    auto groupId = arguments.text(group_id, "group_id");
    auto traits = arguments.dictionary(traits_json, "traits_json");
    if (!arguments.passed()) return false;
    orbelan::Orbelan::group(std::move(*groupId), std::move(traits));
    return true;
}

bool orbelan_aliasWithNewId(const char* new_id) {
    Arguments arguments("orbelan_aliasWithNewId");
    auto newId = arguments.text(new_id, "new_id");
    if (!arguments.passed()) return false;
    orbelan::Orbelan::alias(std::move(*newId));
    return true;
}

bool orbelan_get_video_indexing_data_by_content_id(const char* content_id, const orbelan_config* config,
                                                   orbelan_indexing_callback callback, void* user_data) {
    // Checked without Arguments, so a refusal here returns false and writes no line.
    auto contentId = utf8Text(content_id);
    if (!contentId) return false;
    orbelan::Orbelan::getVideoIndexingDataByContentId(
        std::move(*contentId), configOf(config),
        [callback, user_data](orbelan::Result<std::vector<std::int64_t>> result) {
            // A NULL callback is accepted: the request is still made and its result dropped.
            if (callback == nullptr) return;
            if (const auto* seconds = result.ifSuccess()) {
                // The array belongs to result and is gone after the callback, so the host must
                // copy what it keeps. A success may have a count of 0; the NULL error is what
                // marks it as a success.
                callback(seconds->data(), seconds->size(), nullptr, user_data);
            } else {
                const std::string error = result.error().description();
                callback(nullptr, 0, error.c_str(), user_data);
            }
        });
    return true;
}

bool orbelan_run_main_queue_until_idle(int64_t timeout_ms) {
    // Only the main thread may drain its queue; from elsewhere it is refused, as other calls refuse.
    if (!orbelan::platform::isMainThread()) return false;
    // A zero or negative time-out reaches the run loop as a wait of zero.
    return orbelan::platform::RunLoop::main().runUntilIdle(waitBound(timeout_ms));
}

bool orbelan_run_main_queue_until(bool (*done)(void* user_data), void* user_data, int64_t timeout_ms) {
    if (done == nullptr) return false;
    // done and user_data are used only while this call runs, so user_data may live on the caller's
    // stack.
    return orbelan::Orbelan::runMainQueueUntil([done, user_data] { return done(user_data); }, waitBound(timeout_ms));
}

bool orbelan_shutdown(int64_t timeout_ms) { return orbelan::Orbelan::shutdown(waitBound(timeout_ms)); }
bool orbelan_post_lifecycle(orbelan_lifecycle change) {
    using Lifecycle = orbelan::Orbelan::Lifecycle;
    // Indexed by the C values.
    constexpr Lifecycle kChanges[] = {Lifecycle::didFinishLaunching,  Lifecycle::didBecomeActive,
                                      Lifecycle::willResignActive,    Lifecycle::didEnterBackground,
                                      Lifecycle::willEnterForeground, Lifecycle::willTerminate};
    const int index = cEnumValue(change);
    // The table's order must match the C enum's values: 3 picks didEnterBackground. With six
    // entries, -1 and 6 are both refused, and a new enum value needs its entry at the same
    // position.
    if (index < 0 || index >= static_cast<int>(std::size(kChanges))) return false;
    orbelan::Orbelan::postLifecycle(kChanges[index]);
    return true;
}

}  // extern "C"
