/*
 * Answers which languages the user prefers: from a process-wide override when one is set,
 * otherwise from the environment. The override lives behind a mutex, while the environment is read
 * anew for each query after that mutex is released. Nothing is cached, so reset() shows its effect
 * at the next query.
 */
#include "platform/foundation/Locale.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

Mutex gLocaleMutex;
std::optional<std::vector<std::string>> gOverride GUARDED_BY(gLocaleMutex);

// "en_GB.UTF-8@euro" -> "en-GB"; "C" and "POSIX" name no language.
std::optional<std::string> languageTag(std::string_view locale) {
    const auto end = locale.find_first_of(".@");
    if (end != std::string_view::npos) locale = locale.substr(0, end);
    // Tested after the cut, so "C.UTF-8" names no language either.
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    std::string tag(locale);
    for (char& ch : tag) {
        if (ch == '_') ch = '-';
    }
    return tag;
}

std::vector<std::string> languagesFromEnvironment() {
    std::vector<std::string> languages;
    if (const char* list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0') {
        std::string_view rest(list);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            if (auto tag = languageTag(rest.substr(0, colon))) languages.push_back(std::move(*tag));
            // Without this stop the last entry would loop for ever, since npos + 1 wraps to 0 and
            // removes nothing.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (languages.empty()) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            if (value == nullptr || *value == '\0') continue;
            if (auto tag = languageTag(value)) languages.push_back(std::move(*tag));
            // The first variable that is set and not empty decides: without LANGUAGE, LC_ALL=C
            // hides LANG=de_DE and the result is "en".
            break;
        }
    }
    if (languages.empty()) languages.emplace_back("en");
    return languages;
}

}  // namespace

std::vector<std::string> Locale::preferredLanguages() {
    {
        MutexLock lock(gLocaleMutex);
        // An empty list still counts as an override and is returned without the "en" fallback.
        if (gOverride) return *gOverride;
    }
    return languagesFromEnvironment();
}

void Locale::setPreferredLanguages(std::vector<std::string> languages) {
    MutexLock lock(gLocaleMutex);
    gOverride = std::move(languages);
}

void Locale::reset() {
    MutexLock lock(gLocaleMutex);
    gOverride.reset();
}

}  // namespace orbelan::platform
