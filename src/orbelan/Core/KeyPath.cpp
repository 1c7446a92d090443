#include "orbelan/Core/KeyPath.h"

#include <array>

namespace orbelan {
namespace {

constexpr std::string_view kPathKeyword = "@path";
constexpr std::string_view kIfKeyword = "@if";

// One way of reading the value under a key path's first component.
class KeyPathHandler {
public:
    virtual ~KeyPathHandler() = default;
    // Whether this handler takes the read, given the value stored under the first component.
    virtual bool handles(const KeyPath& keyPath, const PlatformValue* value) const = 0;
    // Reads keyPath in input, the dictionary being searched (nullptr when there is none).
    virtual std::optional<PlatformValue> resolve(const KeyPath& keyPath, const PlatformValue::Dictionary* input,
                                                 const PlatformValue* reference) const = 0;
};

std::optional<PlatformValue> read(const PlatformValue::Dictionary& dictionary, const KeyPath& keyPath,
                                  const PlatformValue* reference);

const PlatformValue* member(const PlatformValue::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

bool isRule(const PlatformValue* value, std::string_view keyword) {
    const auto* rule = value ? value->ifDictionary() : nullptr;
    return rule != nullptr && rule->find(keyword) != rule->end();
}

// The rule dictionary stored under the path's first component of input, when there is one.
const PlatformValue::Dictionary* ruleOf(const KeyPath& keyPath, const PlatformValue::Dictionary* input) {
    if (input == nullptr) return nullptr;
    const PlatformValue* value = member(*input, keyPath.current);
    return value ? value->ifDictionary() : nullptr;
}

void removeAll(std::string& text, std::string_view pattern) {
    for (auto at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at)) {
        text.erase(at, pattern.size());
    }
}

class PathHandler final : public KeyPathHandler {
public:
    bool handles(const KeyPath&, const PlatformValue* value) const override { return isRule(value, kPathKeyword); }

    std::optional<PlatformValue> resolve(const KeyPath& keyPath, const PlatformValue::Dictionary* input,
                                         const PlatformValue* reference) const override {
        const auto* rule = ruleOf(keyPath, input);
        const PlatformValue* path = rule ? member(*rule, kPathKeyword) : nullptr;
        const std::string* text = path ? path->ifString() : nullptr;
        if (text == nullptr) return std::nullopt;
        std::string cleaned = *text;
        removeAll(cleaned, "$.");
        const auto* target = reference ? reference->ifDictionary() : nullptr;
        if (target == nullptr) return std::nullopt;
        return read(*target, KeyPath(cleaned), nullptr);
    }
};

class IfHandler final : public KeyPathHandler {
public:
    bool handles(const KeyPath&, const PlatformValue* value) const override { return isRule(value, kIfKeyword); }

    std::optional<PlatformValue> resolve(const KeyPath& keyPath, const PlatformValue::Dictionary* input,
                                         const PlatformValue* reference) const override {
        const auto* rule = ruleOf(keyPath, input);
        const PlatformValue* blockValue = rule ? member(*rule, kIfKeyword) : nullptr;
        const auto* block = blockValue ? blockValue->ifDictionary() : nullptr;
        if (block == nullptr) return std::nullopt;
        const auto part = [&](const char* key) { return read(*block, KeyPath(key), reference); };
        if (block->find("blank") != block->end()) {
            const auto blank = part("blank");
            const std::string* text = blank ? blank->ifString() : nullptr;
            const bool isBlank = !blank || (text != nullptr && text->empty());
            return part(isBlank ? "then" : "else");
        }
        if (block->find("exists") != block->end()) return part(part("exists") ? "then" : "else");
        return std::nullopt;
    }
};

class BasicHandler final : public KeyPathHandler {
public:
    bool handles(const KeyPath&, const PlatformValue*) const override { return true; }

    std::optional<PlatformValue> resolve(const KeyPath& keyPath, const PlatformValue::Dictionary* input,
                                         const PlatformValue* reference) const override {
        if (input == nullptr) return std::nullopt;
        const PlatformValue* value = member(*input, keyPath.current);
        if (keyPath.remaining.empty()) {
            if (value == nullptr) return std::nullopt;
            return *value;
        }
        const auto* nested = value ? value->ifDictionary() : nullptr;
        if (nested == nullptr) return std::nullopt;
        KeyPath rest(keyPath.remaining.front());
        rest.remaining.assign(keyPath.remaining.begin() + 1, keyPath.remaining.end());
        // The caller's reference goes along, so a "@path" rule deeper down resolves against it too.
        return read(*nested, rest, reference);
    }
};

// Made once, on first use; C++ guarantees the initialisation is thread-safe.
const std::array<const KeyPathHandler*, 3>& handlers() {
    static const PathHandler path;
    static const IfHandler condition;
    static const BasicHandler basic;
    static const std::array<const KeyPathHandler*, 3> list = {&path, &condition, &basic};
    return list;
}

std::optional<PlatformValue> read(const PlatformValue::Dictionary& dictionary, const KeyPath& keyPath,
                                  const PlatformValue* reference) {
    const PlatformValue* value = member(dictionary, keyPath.current);
    for (const KeyPathHandler* handler : handlers()) {
        if (handler->handles(keyPath, value)) return handler->resolve(keyPath, &dictionary, reference);
    }
    return std::nullopt;
}

PlatformValue::Dictionary& nestedForWrite(PlatformValue::Dictionary& dictionary, const std::string& key) {
    PlatformValue& slot = dictionary[key];
    if (slot.ifDictionary() == nullptr) slot = PlatformValue::Dictionary{};  // whatever stood here is replaced
    return *slot.ifDictionary();
}

// Walks the path without recursion, so a path of many components cannot exhaust the stack.
void write(PlatformValue::Dictionary& dictionary, std::optional<PlatformValue> value, const KeyPath& keyPath) {
    PlatformValue::Dictionary* target = &dictionary;
    const std::string* key = &keyPath.current;
    for (const std::string& next : keyPath.remaining) {
        target = &nestedForWrite(*target, *key);
        key = &next;
    }
    if (!value || value->isAbsent()) {
        target->erase(*key);
    } else {
        target->insert_or_assign(*key, std::move(*value));
    }
}

}  // namespace

std::optional<PlatformValue> valueForKeyPath(const PlatformDictionary& dictionary, const KeyPath& keyPath,
                                             const PlatformValue* reference) {
    return read(dictionary, keyPath, reference);
}

bool exists(const PlatformDictionary& dictionary, const KeyPath& keyPath, const PlatformValue* reference) {
    return read(dictionary, keyPath, reference).has_value();
}

void setValue(PlatformDictionary& dictionary, std::optional<PlatformValue> value, const KeyPath& keyPath) {
    write(dictionary, std::move(value), keyPath);
}

void updateValue(PlatformDictionary& dictionary, const KeyPath& keyPath,
                 const std::function<void(std::optional<PlatformValue>&)>& change, const PlatformValue* reference) {
    std::optional<PlatformValue> value = read(dictionary, keyPath, reference);
    change(value);
    setValue(dictionary, std::move(value), keyPath);
}

KeyPath::KeyPath(std::string_view text) {
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view component = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (first) {
            current = std::string(component);
            first = false;
        } else {
            remaining.emplace_back(component);
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
}

std::string KeyPath::description() const {
    const auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        return out + "\"";
    };
    std::string out = "KeyPath(current: " + quoted(current) + ", remaining: [";
    for (std::size_t i = 0; i < remaining.size(); ++i) out += (i ? ", " : "") + quoted(remaining[i]);
    return out + "])";
}

}  // namespace orbelan
