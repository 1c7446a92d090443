// The C interface over the kit's facade: checks every text that crosses it, and converts values.
#include "orbelan.h"

#include <simdjson.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbelan/Orbelan.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"

struct orbelan_config {
    orbelan::Orbelan::Config config;
};

namespace {

// text as a string when it is present and valid UTF-8.
std::optional<std::string> utf8Text(const char* text) {
    if (text == nullptr) return std::nullopt;
    const std::string_view view(text);
    if (!simdjson::validate_utf8(view.data(), view.size())) return std::nullopt;
    return std::string(view);
}

std::optional<orbelan::Orbelan::Config> configOf(const orbelan_config* config) {
    if (config == nullptr) return std::nullopt;
    return config->config;
}

}  // namespace

extern "C" {

orbelan_config* orbelan_config_new(const char* write_key, const char* write_key_for_ad_network) {
    auto writeKey = utf8Text(write_key);
    if (!writeKey) return nullptr;
    std::optional<std::string> adKey;
    if (write_key_for_ad_network != nullptr) {
        adKey = utf8Text(write_key_for_ad_network);
        if (!adKey) return nullptr;
    }
    return new orbelan_config{orbelan::Orbelan::Config(std::move(*writeKey), std::move(adKey))};
}

void orbelan_config_free(orbelan_config* config) { delete config; }

bool orbelan_load_info_dictionary(const char* path) {
    auto text = utf8Text(path);
    return text && orbelan::platform::Bundle::loadMain(*text).hasValue();
}

void orbelan_startWithConfig(const orbelan_config* config) { orbelan::Orbelan::start(configOf(config)); }

int64_t orbelan_environment(void) { return orbelan::toRaw(orbelan::Orbelan::environment()); }

bool orbelan_setEnvironment(int64_t environment) { return orbelan::Orbelan::setEnvironment(environment); }

bool orbelan_get_video_indexing_data_by_content_id(const char* content_id, const orbelan_config* config,
                                                   orbelan_indexing_callback callback, void* user_data) {
    auto contentId = utf8Text(content_id);
    if (!contentId) return false;
    orbelan::Orbelan::getVideoIndexingDataByContentId(
        std::move(*contentId), configOf(config), [callback, user_data](orbelan::Result<std::vector<std::int64_t>> result) {
            if (callback == nullptr) return;
            if (const auto* seconds = result.ifSuccess()) {
                callback(seconds->data(), seconds->size(), nullptr, user_data);
            } else {
                const std::string error = result.error().description();
                callback(nullptr, 0, error.c_str(), user_data);
            }
        });
    return true;
}

bool orbelan_run_main_queue_until_idle(int64_t timeout_ms) {
    return orbelan::platform::RunLoop::main().runUntilIdle(std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms));
}

}  // extern "C"
