/*
 * Reads and writes values in nested dictionaries by dotted path, with one set of read templates
 * for platform values and JSON values. A read looks up the path's first component and hands over
 * to the first handler that takes the value found there; that handler may read again, one level
 * deeper or inside a rule, until a stored value or nullptr is left. Internal reads pass pointers
 * into the dictionary or the reference, not copies. Writes go down the path in a loop and treat a
 * rule dictionary like any other, so an update reads through rules but does not write through
 * them.
 */
#include "orbelan/Core/KeyPath.h"

#include <array>

namespace orbelan {
namespace {

constexpr std::string_view kPathKeyword = "@path";
constexpr std::string_view kIfKeyword = "@if";

// What the reads need of a tree: its dictionaries, its texts and member lookup. The same reads serve
// dictionaries of platform values and the objects of a JSON value, which are read in place.
template <class Node>
struct Tree;

// dictionary() and text() accept nullptr and answer with nothing, so the result of member() can go
// straight into them without a check between.
template <>
struct Tree<PlatformValue> {
    using Dictionary = PlatformValue::Dictionary;
    static const Dictionary* dictionary(const PlatformValue* value) { return value ? value->ifDictionary() : nullptr; }
    static std::optional<std::string_view> text(const PlatformValue* value) {
        const std::string* text = value ? value->ifString() : nullptr;
        // The view points into the stored string, so it must not outlive that string or a change
        // to it.
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    }
    static const PlatformValue* member(const Dictionary& dictionary, std::string_view key) {
        auto it = dictionary.find(key);
        return it == dictionary.end() ? nullptr : &it->second;
    }
};

template <>
struct Tree<platform::JsonValue> {
    using Dictionary = platform::JsonValue::Object;
    static const Dictionary* dictionary(const platform::JsonValue* value) {
        return value ? value->ifObject() : nullptr;
    }
    static std::optional<std::string_view> text(const platform::JsonValue* value) {
        return value ? value->ifString() : std::nullopt;
    }
    static const platform::JsonValue* member(const Dictionary& dictionary, std::string_view key) {
        auto it = dictionary.find(key);
        return it == dictionary.end() ? nullptr : &it->second;
    }
};

// One way of reading the value under a key path's first component.
template <class Node>
class KeyPathHandler {
public:
    using Dictionary = typename Tree<Node>::Dictionary;
    virtual ~KeyPathHandler() = default;
    // Whether this handler takes the read, given the value stored under the first component.
    virtual bool handles(const KeyPath& keyPath, const Node* value) const = 0;
    // Reads keyPath in input, the dictionary being searched (nullptr when there is none); gives the
    // value found, where it is stored, or nullptr.
    virtual const Node* resolve(const KeyPath& keyPath, const Dictionary* input, const Node* reference) const = 0;
};

// Declared ahead because the handlers below call read, while read itself picks among those
// handlers.
template <class Node>
const Node* read(const typename Tree<Node>::Dictionary& dictionary, const KeyPath& keyPath, const Node* reference);

// A dictionary counts as a rule as soon as it holds the keyword, whatever other keys stand beside
// it. A missing value, or one that is not a dictionary, is no rule.
template <class Node>
bool isRule(const Node* value, std::string_view keyword) {
    const auto* rule = Tree<Node>::dictionary(value);
    return rule != nullptr && Tree<Node>::member(*rule, keyword) != nullptr;
}

// The rule dictionary stored under the path's first component of input, when there is one.
template <class Node>
const typename Tree<Node>::Dictionary* ruleOf(const KeyPath& keyPath, const typename Tree<Node>::Dictionary* input) {
    if (input == nullptr) return nullptr;
    return Tree<Node>::dictionary(Tree<Node>::member(*input, keyPath.current));
}

void removeAll(std::string& text, std::string_view pattern) {
    // The search resumes where the erased text stood, since the characters after it have moved
    // there: "$.$.a" becomes "$.a" and then "a".
    for (auto at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at)) {
        text.erase(at, pattern.size());
    }
}

// Follows a "@path" rule into the reference. With {"name": {"@path": "$.user.name"}}, reading
// "name" strips the text to "user.name" and reads that in the reference. The result is nullptr
// when the rule's value is not a string or the reference is missing or not a dictionary.
template <class Node>
class PathHandler final : public KeyPathHandler<Node> {
public:
    using Dictionary = typename Tree<Node>::Dictionary;
    bool handles(const KeyPath&, const Node* value) const override { return isRule(value, kPathKeyword); }

    const Node* resolve(const KeyPath& keyPath, const Dictionary* input, const Node* reference) const override {
        const auto* rule = ruleOf<Node>(keyPath, input);
        const auto text = Tree<Node>::text(rule ? Tree<Node>::member(*rule, kPathKeyword) : nullptr);
        if (!text) return nullptr;
        std::string cleaned(*text);
        removeAll(cleaned, "$.");
        const auto* target = Tree<Node>::dictionary(reference);
        if (target == nullptr) return nullptr;
        // The nested read gets no reference, so a "@path" rule met inside the reference gives
        // nullptr. This also keeps rules that point at each other from recursing without end.
        return read<Node>(*target, KeyPath(cleaned), nullptr);
    }
};

// Evaluates an "@if" rule by reading its block as a dictionary of its own. Only the chosen branch
// is read, and a branch that is missing gives nullptr.
template <class Node>
class IfHandler final : public KeyPathHandler<Node> {
public:
    using Dictionary = typename Tree<Node>::Dictionary;
    bool handles(const KeyPath&, const Node* value) const override { return isRule(value, kIfKeyword); }

    const Node* resolve(const KeyPath& keyPath, const Dictionary* input, const Node* reference) const override {
        const auto* rule = ruleOf<Node>(keyPath, input);
        const auto* block = Tree<Node>::dictionary(rule ? Tree<Node>::member(*rule, kIfKeyword) : nullptr);
        if (block == nullptr) return nullptr;
        // Going through read, not member, lets the condition and both branches be rules
        // themselves, for example "blank": {"@path": "$.name"}.
        const auto part = [&](const char* key) { return read<Node>(*block, KeyPath(key), reference); };
        // Key presence is tested apart from the read, because a condition that resolves to nothing
        // must still choose a branch. When a block holds both conditions, "blank" wins.
        if (Tree<Node>::member(*block, "blank") != nullptr) {
            const Node* blank = part("blank");
            const auto text = Tree<Node>::text(blank);
            // Blank means not found or an empty string; a value that is found but is not text,
            // such as a number, chooses "else".
            const bool isBlank = blank == nullptr || (text && text->empty());
            return part(isBlank ? "then" : "else");
        }
        // Being found is enough here, so an empty string chooses "then" although it also counts as
        // blank above.
        if (Tree<Node>::member(*block, "exists") != nullptr) return part(part("exists") ? "then" : "else");
        return nullptr;
    }
};

// The plain lookup, one component per call: "a.b.c" finds "a" here, then reads "b.c" in the
// dictionary stored there. It accepts any value, a missing one included.
template <class Node>
class BasicHandler final : public KeyPathHandler<Node> {
public:
    using Dictionary = typename Tree<Node>::Dictionary;
    bool handles(const KeyPath&, const Node*) const override { return true; }

    const Node* resolve(const KeyPath& keyPath, const Dictionary* input, const Node* reference) const override {
        if (input == nullptr) return nullptr;
        const Node* value = Tree<Node>::member(*input, keyPath.current);
        if (keyPath.remaining.empty()) return value;
        const auto* nested = Tree<Node>::dictionary(value);
        if (nested == nullptr) return nullptr;
        // This constructor splits its text at dots, so the step relies on each component holding
        // none, as is the case for paths split from text. The assignment below then carries over
        // the components still to come.
        KeyPath rest(keyPath.remaining.front());
        rest.remaining.assign(keyPath.remaining.begin() + 1, keyPath.remaining.end());
        // The caller's reference goes along, so a "@path" rule deeper down resolves against it too.
        return read<Node>(*nested, rest, reference);
    }
};

// Made once, on first use; C++ guarantees the initialisation is thread-safe.
template <class Node>
const std::array<const KeyPathHandler<Node>*, 3>& handlers() {
    static const PathHandler<Node> path;
    static const IfHandler<Node> condition;
    static const BasicHandler<Node> basic;
    // The order decides which handler wins: BasicHandler takes everything, so it must stay last or
    // rules would be returned as plain dictionaries. A dictionary holding both keywords is read as
    // a "@path" rule.
    static const std::array<const KeyPathHandler<Node>*, 3> list = {&path, &condition, &basic};
    return list;
}

template <class Node>
const Node* read(const typename Tree<Node>::Dictionary& dictionary, const KeyPath& keyPath, const Node* reference) {
    // A missing key gives nullptr, which neither rule handler takes, so BasicHandler answers it.
    const Node* value = Tree<Node>::member(dictionary, keyPath.current);
    for (const KeyPathHandler<Node>* handler : handlers<Node>()) {
        if (handler->handles(keyPath, value)) return handler->resolve(keyPath, &dictionary, reference);
    }
    return nullptr;
}

PlatformValue::Dictionary& nestedForWrite(PlatformValue::Dictionary& dictionary, const std::string& key) {
    // operator[] creates the slot when the key is missing, so the check below covers both a new
    // slot and one holding another kind of value.
    PlatformValue& slot = dictionary[key];
    if (slot.ifDictionary() == nullptr) slot = PlatformValue::Dictionary{};  // whatever stood here is replaced
    return *slot.ifDictionary();
}

// Walks the path without recursion, so a path of many components cannot exhaust the stack.
void write(PlatformValue::Dictionary& dictionary, std::optional<PlatformValue> value, const KeyPath& keyPath) {
    PlatformValue::Dictionary* target = &dictionary;
    const std::string* key = &keyPath.current;
    // key trails one component behind next, so the last component is never descended into. For
    // "a.b.c" the loop enters "a" and "b" and leaves key at "c".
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

// Returns a copy, so the result stays usable after the dictionary or the reference changes.
std::optional<PlatformValue> valueForKeyPath(const PlatformDictionary& dictionary, const KeyPath& keyPath,
                                             const PlatformValue* reference) {
    const PlatformValue* found = read<PlatformValue>(dictionary, keyPath, reference);
    if (found == nullptr) return std::nullopt;
    return *found;
}

bool exists(const PlatformDictionary& dictionary, const KeyPath& keyPath, const PlatformValue* reference) {
    return read<PlatformValue>(dictionary, keyPath, reference) != nullptr;
}

// The pointer leads into object or, through a "@path" rule, into reference; it holds only while
// the tree it points into is alive and that value stays in place.
const platform::JsonValue* valueForKeyPath(const platform::JsonValue::Object& object, const KeyPath& keyPath,
                                           const platform::JsonValue* reference) {
    return read<platform::JsonValue>(object, keyPath, reference);
}

// Unlike the platform-value overload this one has no removing case: whatever value is passed gets
// stored.
void setValue(platform::JsonValue::Object& object, platform::JsonValue value, const KeyPath& keyPath) {
    platform::JsonValue::Object* target = &object;
    const std::string* key = &keyPath.current;
    for (const std::string& next : keyPath.remaining) {
        platform::JsonValue& slot = (*target)[*key];
        if (slot.ifObject() == nullptr) slot = platform::JsonValue::Object{};  // whatever stood here is replaced
        // Fetched after the possible replacement above, so target points at the object now in the
        // slot.
        target = slot.ifObject();
        key = &next;
    }
    target->insert_or_assign(*key, std::move(value));
}

void setValue(PlatformDictionary& dictionary, std::optional<PlatformValue> value, const KeyPath& keyPath) {
    write(dictionary, std::move(value), keyPath);
}

// change receives a copy, or nothing when the read finds nothing, and leaving it empty removes the
// key. If the key holds a rule, change sees the resolved value and the result replaces the rule
// itself; the reference is not written.
void updateValue(PlatformDictionary& dictionary, const KeyPath& keyPath,
                 const std::function<void(std::optional<PlatformValue>&)>& change, const PlatformValue* reference) {
    std::optional<PlatformValue> value = valueForKeyPath(dictionary, keyPath, reference);
    change(value);
    setValue(dictionary, std::move(value), keyPath);
}

KeyPath::KeyPath(std::string_view text) {
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t dot = text.find('.', start);
        // After a trailing dot start equals the text's length, which substr allows, so "a." gives
        // "a" and an empty component.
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
            // Quotes and backslashes inside a component are escaped, so they cannot be mistaken
            // for the closing quote: a"b is shown as "a\"b".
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
