/*
 * Stores header fields in a vector that keeps their order, beside a hash map from the lower-cased
 * name to the field's index. Reads and changes look a name up in the map and then go to its vector
 * slot. The two must change together: append writes to both, and remove erases from both and then
 * corrects the indexes that moved.
 */
#include "platform/net/HTTPHeaderFields.h"

#include <algorithm>

namespace orbelan::platform {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string loweredName(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = lower(c);
    return key;
}

}  // namespace

bool headerNameEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::vector<HTTPHeaderFields::Field>::const_iterator HTTPHeaderFields::find(std::string_view name) const {
    const auto found = positions_.find(loweredName(name));
    return found == positions_.end() ? fields_.end() : fields_.begin() + static_cast<std::ptrdiff_t>(found->second);
}

std::vector<HTTPHeaderFields::Field>::iterator HTTPHeaderFields::find(std::string_view name) {
    const auto found = positions_.find(loweredName(name));
    return found == positions_.end() ? fields_.end() : fields_.begin() + static_cast<std::ptrdiff_t>(found->second);
}

// Callers check with find first: emplace leaves an existing key alone, so a second append of one
// name would put a field in the vector that no lookup reaches. The index is size() before the
// vector grows.
void HTTPHeaderFields::append(std::string_view name, std::string_view value) {
    positions_.emplace(loweredName(name), fields_.size());
    fields_.emplace_back(std::string(name), std::string(value));
}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
    auto it = find(name);
    if (it == fields_.end()) return std::nullopt;
    return it->second;
}

void HTTPHeaderFields::set(std::string_view name, std::string_view value) {
    auto it = find(name);
    if (it == fields_.end()) {
        append(name, value);
    } else {
        it->second.assign(value);
    }
}

void HTTPHeaderFields::add(std::string_view name, std::string_view value) {
    auto it = find(name);
    if (it == fields_.end()) {
        append(name, value);
    } else {
        // add("Accept", "a") and then add("accept", "b") leave one field, "Accept" with the value
        // "a,b".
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
    const auto found = positions_.find(loweredName(name));
    if (found == positions_.end()) return;
    // The index is copied out because erasing the map entry invalidates found.
    const std::size_t at = found->second;
    positions_.erase(found);
    fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(at));
    // The fields after it moved up by one.
    for (auto& [key, position] : positions_) {
        if (position > at) --position;
    }
}

bool operator==(const HTTPHeaderFields& a, const HTTPHeaderFields& b) {
    // Names within one object are distinct, so with equal counts, finding each of a's names in b
    // leaves b no room for an extra field.
    if (a.fields_.size() != b.fields_.size()) return false;
    for (const auto& [name, value] : a.fields_) {
        auto other = b.value(name);
        if (!other || *other != value) return false;
    }
    return true;
}

}  // namespace orbelan::platform
