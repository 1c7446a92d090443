#include "orbelan/Core/PlatformValue.h"

#include "orbelan/Core/JSON.h"

namespace orbelan {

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
