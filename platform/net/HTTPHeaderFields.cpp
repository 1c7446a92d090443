#include "platform/net/HTTPHeaderFields.h"

#include <algorithm>

namespace orbelan::platform {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool headerNameEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::vector<HTTPHeaderFields::Field>::const_iterator HTTPHeaderFields::find(std::string_view name) const {
    return std::find_if(fields_.begin(), fields_.end(),
                        [&](const Field& f) { return headerNameEquals(f.first, name); });
}

std::vector<HTTPHeaderFields::Field>::iterator HTTPHeaderFields::find(std::string_view name) {
    return std::find_if(fields_.begin(), fields_.end(),
                        [&](const Field& f) { return headerNameEquals(f.first, name); });
}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
    auto it = find(name);
    if (it == fields_.end()) return std::nullopt;
    return it->second;
}

void HTTPHeaderFields::set(std::string_view name, std::string_view value) {
    auto it = find(name);
    if (it == fields_.end()) {
        fields_.emplace_back(std::string(name), std::string(value));
    } else {
        it->second.assign(value);
    }
}

void HTTPHeaderFields::add(std::string_view name, std::string_view value) {
    auto it = find(name);
    if (it == fields_.end()) {
        fields_.emplace_back(std::string(name), std::string(value));
    } else {
        it->second.append(",").append(value);
    }
}

void HTTPHeaderFields::continueValue(std::string_view name, std::string_view text) {
    auto it = find(name);
    if (it == fields_.end()) return;
    if (!it->second.empty()) it->second.push_back(' ');
    it->second.append(text);
}

void HTTPHeaderFields::remove(std::string_view name) {
    auto it = find(name);
    if (it != fields_.end()) fields_.erase(it);
}

bool operator==(const HTTPHeaderFields& a, const HTTPHeaderFields& b) {
    if (a.fields_.size() != b.fields_.size()) return false;
    for (const auto& [name, value] : a.fields_) {
        auto other = b.value(name);
        if (!other || *other != value) return false;
    }
    return true;
}

}  // namespace orbelan::platform
