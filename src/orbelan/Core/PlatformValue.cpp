#include "orbelan/Core/PlatformValue.h"

#include <type_traits>
#include <vector>

#include "orbelan/Core/JSON.h"

namespace orbelan {
namespace {

bool isNonEmptyContainer(const PlatformValue& value) {
    if (const auto* array = value.ifArray()) return !array->empty();
    if (const auto* dictionary = value.ifDictionary()) return !dictionary->empty();
    return false;
}

// Calls fn with every value held directly in a list or dictionary.
template <class Fn>
void forEachChild(PlatformValue& value, Fn&& fn) {
    if (auto* array = value.ifArray()) {
        for (auto& element : *array) fn(element);
    } else if (auto* dictionary = value.ifDictionary()) {
        for (auto& [key, member] : *dictionary) fn(member);
    }
}

}  // namespace

// Moving the pending values must never copy them: a copy of a deep value is itself a deep recursion.
static_assert(std::is_nothrow_move_constructible_v<PlatformValue>);

PlatformValue::~PlatformValue() {
    bool nested = false;
    forEachChild(*this, [&](PlatformValue& child) { nested = nested || isNonEmptyContainer(child); });
    if (!nested) return;
    // Every nested container moves out to this list before its holder goes, leaving an empty one behind:
    // each value destroyed below holds no nested container any more, so no destructor goes deeper.
    std::vector<PlatformValue> pending;
    const auto takeNested = [&](PlatformValue& holder) {
        forEachChild(holder, [&](PlatformValue& child) {
            if (isNonEmptyContainer(child)) pending.push_back(std::move(child));
        });
    };
    takeNested(*this);
    while (!pending.empty()) {
        PlatformValue value = std::move(pending.back());
        pending.pop_back();
        takeNested(value);
    }
}

PlatformValue::PlatformValue(const JSON& value) : storage_(std::make_shared<const JSON>(value)) {}

const JSON* PlatformValue::ifJSON() const {
    const auto* held = std::get_if<std::shared_ptr<const JSON>>(&storage_);
    return held ? held->get() : nullptr;
}

std::string PlatformValue::description() const {
    struct Printer {
        std::string operator()(Null) const { return "<null>"; }
        std::string operator()(Absent) const { return "nil"; }
        std::string operator()(const PlatformNumber& number) const { return number.description(); }
        std::string operator()(const platform::URL& url) const { return url.absoluteString(); }
        std::string operator()(const std::string& text) const { return "\"" + text + "\""; }
        std::string operator()(const Array& array) const {
            std::string out = "[";
            for (std::size_t i = 0; i < array.size(); ++i) out += (i ? ", " : "") + array[i].description();
            return out + "]";
        }
        std::string operator()(const Dictionary& dictionary) const {
            if (dictionary.empty()) return "[:]";
            std::string out = "[";
            bool first = true;
            for (const auto& [key, value] : dictionary) {
                out += (first ? "\"" : ", \"") + key + "\": " + value.description();
                first = false;
            }
            return out + "]";
        }
        std::string operator()(const std::shared_ptr<const JSON>& json) const { return json->toString(); }
        std::string operator()(const Other& other) const { return other.description; }
    };
    return std::visit(Printer{}, storage_);
}

bool operator==(const PlatformValue& a, const PlatformValue& b) {
    if (a.storage_.index() != b.storage_.index()) return false;
    if (const JSON* json = a.ifJSON()) return *json == *b.ifJSON();
    return a.storage_ == b.storage_;
}

}  // namespace orbelan
