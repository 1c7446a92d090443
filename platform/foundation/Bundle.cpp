/*
 * Keeps the main info dictionary and its localized companion as shared, immutable objects behind
 * one mutex. A setter swaps in a new object instead of editing the old one, so a bundle handed out
 * earlier keeps its pair and reads it without locking. Loading from a file ends in the same swap,
 * once the size, syntax and type checks pass.
 */
#include "platform/foundation/Bundle.h"

#include <fstream>

#include "platform/json/JsonReader.h"
#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

constexpr std::size_t kMaxInfoBytes = 1024 * 1024;

Mutex gMutex;
// Starts as an empty object, not null, because the accessors dereference the pointer without a
// check.
std::shared_ptr<const JsonValue::Object> gMainInfo GUARDED_BY(gMutex) = std::make_shared<const JsonValue::Object>();
std::shared_ptr<const JsonValue::Object> gMainLocalized GUARDED_BY(gMutex) =
    std::make_shared<const JsonValue::Object>();

}  // namespace

Bundle Bundle::main() {
    MutexLock lock(gMutex);
    return Bundle(gMainInfo, gMainLocalized);
}

void Bundle::setMainLocalized(JsonValue::Object localizedInfoDictionary) {
    auto localized = std::make_shared<const JsonValue::Object>(std::move(localizedInfoDictionary));
    MutexLock lock(gMutex);
    gMainLocalized = std::move(localized);
}

void Bundle::setMain(JsonValue::Object infoDictionary) {
    auto info = std::make_shared<const JsonValue::Object>(std::move(infoDictionary));
    MutexLock lock(gMutex);
    gMainInfo = std::move(info);
}

Expected<void, std::string> Bundle::loadMain(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return Unexpected(std::string("cannot open the bundle info file ") + path);
    std::string text;
    char buffer[4096];
    // The last, partial block makes read() fail but still leaves a count: 5000 bytes arrive as
    // 4096, then 904, then 0, which ends the loop.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
        // Checked after each block, so reading stops at most 4096 bytes past the limit; exactly 1
        // MiB still passes.
        if (text.size() > kMaxInfoBytes) return Unexpected(std::string("the bundle info file is larger than 1 MiB"));
    }
    auto json = readJson(text);
    if (!json) return Unexpected("the bundle info file is not valid JSON: " + json.error().message);
    JsonValue::Object* object = json->ifObject();
    if (object == nullptr) return Unexpected(std::string("the bundle info file does not hold a JSON object"));
    setMain(std::move(*object));
    return {};
}

std::optional<JsonValue> Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    const auto it = info_->find(key);
    if (it == info_->end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    const auto it = info_->find("CFBundleIdentifier");
    if (it == info_->end()) return std::nullopt;
    if (const auto text = it->second.ifString()) return std::string(*text);
    return std::nullopt;
}

}  // namespace orbelan::platform
