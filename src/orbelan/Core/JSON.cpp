/*
 * Moves values between platform values, the document tree a JSON holds, and text. convert and
 * platformFormOf walk recursively in opposite directions, and one member that cannot be converted
 * fails the whole conversion. Readers go through tree(), which hides whether the tree is shared.
 * add and remove copy the receiver, give the copy a tree of its own with ownTree and change that,
 * so the receiver stays as it was.
 */
#include "orbelan/Core/JSON.h"

#include "orbelan/Core/InternalLog.h"
#include "platform/json/JsonWriter.h"
#include "platform/text/Normalization.h"

namespace orbelan {
namespace {

using platform::Decimal;
using platform::Expected;
using platform::JsonValue;
using platform::Unexpected;

// Declared ahead because convert and convertDictionary call each other for nested values.
Expected<JsonValue, JSON::JSONError> convert(const PlatformValue& value);

Expected<JsonValue, JSON::JSONError> convertDictionary(const PlatformDictionary& dictionary) {
    std::vector<JsonValue::Object::value_type> members;
    members.reserve(dictionary.size());
    for (const auto& [key, member] : dictionary) {
        auto converted = convert(member);
        if (!converted) return Unexpected(std::move(converted).error());
        members.push_back(platform::JsonMember{key, std::move(*converted)});
    }
    // Going through fromUnsorted frees the loop from having to deliver members in the order Object
    // keeps.
    return JsonValue(JsonValue::Object::fromUnsorted(std::move(members)));
}

Expected<JsonValue, JSON::JSONError> convert(const PlatformValue& value) {
    if (value.isNull() || value.isAbsent()) return JsonValue();
    if (const PlatformNumber* number = value.ifNumber()) {
        // A Boolean is also a PlatformNumber, so this test has to come before the decimal one;
        // otherwise true would be stored as a number.
        if (number->isBoolean()) return JsonValue(number->boolValue());
        if (auto decimal = number->decimalValue()) return JsonValue(*decimal);
        return Unexpected(JSON::JSONError::nonJSONType(number->description()));
    }
    if (const platform::URL* url = value.ifURL()) return JsonValue(url->absoluteString());
    if (const auto text = value.ifString()) return JsonValue(*text);
    if (const PlatformValue::Array* list = value.ifArray()) {
        JsonValue::Array elements;
        elements.reserve(list->size());
        for (const PlatformValue& element : *list) {
            auto converted = convert(element);
            if (!converted) return converted;
            elements.push_back(std::move(*converted));
        }
        return JsonValue(std::move(elements));
    }
    if (const PlatformDictionary* dictionary = value.ifDictionary()) return convertDictionary(*dictionary);
    // Copies the tree, even that of a shared value, so the precomputed text does not travel along.
    if (const JSON* json = value.ifJSON()) return json->jsonValue();
    return Unexpected(JSON::JSONError::nonJSONType(value.description()));
}

// Copies the tree depth first into platform values. Each kind has a platform form, so unlike
// convert this cannot fail. The round trip does not restore everything: a URL that convert stored
// as text comes back as text.
PlatformValue platformFormOf(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::boolean: return PlatformValue(*value.ifBool());
        case JsonValue::Kind::number: return PlatformValue(*value.ifNumber());
        case JsonValue::Kind::string: return PlatformValue(*value.ifString());
        case JsonValue::Kind::array: {
            PlatformValue::Array elements;
            elements.reserve(value.ifArray()->size());
            for (const JsonValue& element : *value.ifArray()) elements.push_back(platformFormOf(element));
            return PlatformValue(std::move(elements));
        }
        case JsonValue::Kind::object: {
            PlatformDictionary members;
            for (const auto& [key, member] : *value.ifObject()) members.emplace(key, platformFormOf(member));
            return PlatformValue(std::move(members));
        }
        case JsonValue::Kind::null: return PlatformValue::null();
    }
    // Reached only if kind() gives something outside the enumeration; it keeps a return on that
    // path too.
    return PlatformValue::null();
}

}  // namespace

std::string JSON::JSONError::description() const {
    if (const auto* nonJSON = ifNonJSONType()) return "JSON cannot hold the value " + nonJSON->type;
    if (isIncorrectType()) return "the operation does not apply to this kind of JSON value";
    return "unknown JSON error";
}

Expected<JSON, JSON::JSONError> JSON::fromPlatformValue(const PlatformValue& value) {
    auto converted = convert(value);
    if (!converted) return Unexpected(std::move(converted).error());
    return JSON(std::move(*converted));
}

Expected<JSON, JSON::JSONError> JSON::fromDictionary(const PlatformDictionary& dictionary) {
    auto converted = convertDictionary(dictionary);
    if (!converted) return Unexpected(std::move(converted).error());
    return JSON(std::move(*converted));
}

// Maps by name instead of casting, so the two enumerations need not list their cases in the same
// order.
JSON::Kind JSON::kind() const {
    switch (tree().kind()) {
        case JsonValue::Kind::boolean: return Kind::boolean;
        case JsonValue::Kind::number: return Kind::number;
        case JsonValue::Kind::string: return Kind::string;
        case JsonValue::Kind::array: return Kind::array;
        case JsonValue::Kind::object: return Kind::object;
        case JsonValue::Kind::null: return Kind::null;
    }
    return Kind::null;
}

std::optional<bool> JSON::boolValue() const {
    const bool* flag = tree().ifBool();
    return flag ? std::optional<bool>(*flag) : std::nullopt;
}

std::optional<Decimal> JSON::decimalValue() const {
    const auto number = tree().ifNumber();
    return number ? std::optional<Decimal>(*number) : std::nullopt;
}

std::optional<std::int64_t> JSON::intValue() const {
    const auto number = tree().ifNumber();
    // Nothing here can mean two things: not a number at all, or a number that does not fit. For
    // 2.5 this gives nothing, while doubleValue gives 2.5.
    return number ? number->toInt64() : std::nullopt;
}

std::optional<std::uint64_t> JSON::uintValue() const {
    const auto number = tree().ifNumber();
    return number ? number->toUInt64() : std::nullopt;
}

std::optional<float> JSON::floatValue() const {
    const auto number = tree().ifNumber();
    return number ? number->toFloat() : std::nullopt;
}

std::optional<double> JSON::doubleValue() const {
    const auto number = tree().ifNumber();
    return number ? std::optional<double>(number->toDouble()) : std::nullopt;
}

std::optional<std::string> JSON::stringValue() const {
    const auto text = tree().ifString();
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<PlatformValue::Array> JSON::arrayValue() const {
    if (!isArray()) return std::nullopt;
    // platformValue() is a temporary, so the list is copied out before the statement ends and
    // destroys it. Each call converts the entire tree, which makes it costly inside a loop.
    return *platformValue().ifArray();
}

std::optional<PlatformDictionary> JSON::dictionaryValue() const {
    if (!isObject()) return std::nullopt;
    return *platformValue().ifDictionary();
}

std::optional<JSON> JSON::operator[](std::int64_t index) const {
    const Array* list = ifArray();
    // The sign is tested before the cast, which would turn -1 into 18446744073709551615. With
    // three elements, 0 to 2 pass and 3 gives nothing.
    if (list == nullptr || index < 0 || static_cast<std::uint64_t>(index) >= list->size()) return std::nullopt;
    return JSON((*list)[static_cast<std::size_t>(index)]);
}

std::optional<JSON> JSON::operator[](std::string_view key) const {
    const JsonValue* member = tree().find(key);
    if (member == nullptr) return std::nullopt;
    // Copies the subtree, so changing the result does not reach the receiver.
    return JSON(*member);
}

PlatformValue JSON::platformValue() const { return platformFormOf(tree()); }

std::string JSON::toString(bool pretty) const { return platform::writeJson(tree(), {pretty}); }

// Moves the tree in, or copies it when value is already shared, and writes the text once; the
// depth is read after that write because the writer finds it while writing. All three then sit
// behind a pointer to const, so copies of the result share them. Its value_ stays null, which is
// why readers must use tree().
JSON JSON::shared(JSON value) {
    auto shared = std::make_shared<Shared>();
    shared->tree = std::move(value).jsonValue();
    platform::JsonTextWriter writer(shared->text);
    writer.writeValue(shared->tree);
    shared->depth = writer.deepest();
    JSON made;
    made.shared_ = std::move(shared);
    return made;
}

void JSON::encode(platform::JsonTextWriter& out) const {
    if (shared_) return out.writeKnownValue(shared_->tree, shared_->text, shared_->depth);
    out.writeValue(value_);
}

// Every change must start here. The tree is copied out before the pointer is dropped, since this
// value may be its last owner. From then on this value has no ready-made text and encode writes it
// from the tree, while other copies go on sharing theirs.
platform::JsonValue& JSON::ownTree() {
    if (shared_) {
        value_ = shared_->tree;
        shared_.reset();
    }
    return value_;
}

// A bare nullopt gives the template no T to deduce; an empty optional of JSON selects it, and its
// absent branch stores null.
void JSON::setValue(std::nullopt_t, const KeyPath& keyPath) { setValue(std::optional<JSON>(), keyPath); }

Expected<JSON, JSON::JSONError> JSON::add(const PlatformValue& value) const {
    if (!isArray()) return Unexpected(JSONError::incorrectType());
    // Converting before copying means that a failure costs no copy of the tree.
    auto converted = convert(value);
    if (!converted) return Unexpected(std::move(converted).error());
    JSON result = *this;
    // ifArray cannot be null here, as the copy has the case that was checked above.
    result.ownTree().ifArray()->push_back(std::move(*converted));
    return result;
}

Expected<JSON, JSON::JSONError> JSON::add(const PlatformValue& value, const std::string& key) const {
    if (!isObject()) return Unexpected(JSONError::incorrectType());
    auto converted = convert(value);
    if (!converted) return Unexpected(std::move(converted).error());
    JSON result = *this;
    result.ownTree().ifObject()->insert_or_assign(key, std::move(*converted));
    return result;
}

Expected<JSON, JSON::JSONError> JSON::remove(std::string_view key) const {
    if (!isObject()) return Unexpected(JSONError::incorrectType());
    JSON result = *this;
    // Even when key is missing, the result has taken its own tree, so a shared receiver gives an
    // equal but unshared value.
    result.ownTree().ifObject()->erase(key);
    return result;
}

Expected<JSON, JSON::JSONError> JSON::mapTransform(const KeyTable& table, const ValueTransform& transform) const {
    if (!isObject()) return *this;
    // Whatever transform returns passes through convert again, so one result that JSON cannot hold
    // fails the whole call. The qualified name is needed because the plain one would find this
    // member function.
    return fromDictionary(orbelan::mapTransform(*dictionaryValue(), table, transform));
}

void JSON::logDecodeFailure(const KeyPath& keyPath, const platform::json::CodingError& error) {
    // The function name and line are fixed values and do not follow the place of the call.
    InternalLog::write("Unable to decode object (" + keyPath.description() + ") to a Codable: " + error.description(),
                       LogFilterKind::error, "subscript(keyPath:)", 400);
}

PlatformDictionary mapTransform(const PlatformDictionary& dictionary, const JSON::KeyTable& table,
                                const PlatformValueTransform& transform) {
    PlatformDictionary result;
    // The views must point at keys stored inside result, not at newKey, which may belong to the
    // table or the source. They rely on those keys staying in place while entries are added.
    std::map<std::string_view, bool> renamedKeys;  // new key -> whether its kept entry was renamed
    for (const auto& [key, original] : dictionary) {
        const auto rename = table.find(key);
        const std::string& newKey = rename == table.end() ? key : rename->second;
        // A table entry that maps a key to itself does not count as a rename and gains no
        // priority.
        const bool renamed = newKey != key;

        PlatformValue value = original;
        if (const PlatformDictionary* nested = original.ifDictionary()) {
            value = mapTransform(*nested, table, transform);
        } else if (PlatformValue::Array* list = value.ifArray()) {
            // Looks one level deep: a list inside this list is kept as it is, along with the
            // dictionaries in it.
            for (PlatformValue& element : *list) {
                if (const PlatformDictionary* nested = element.ifDictionary())
                    element = mapTransform(*nested, table, transform);
            }
        }
        // Runs before the check for a taken key, so transform is also called for entries that are
        // then dropped; side effects in it would count those too.
        if (value.ifDictionary() == nullptr && transform) value = transform(newKey, value);

        // With a renamed to b, {a: 1, b: 2} gives {b: 1}: the renamed entry is in place and b,
        // which kept its key, is skipped. With c renamed to b, {b: 1, c: 2} gives {b: 2}: c
        // replaces the plain entry and marks the key as renamed, so a further renamed entry can no
        // longer replace it.
        const auto kept = result.find(newKey);
        if (kept != result.end()) {
            // Entries arrive in sorted order of their original keys, so the first one of a sort stays.
            const bool keptRenamed = renamedKeys.at(kept->first);
            if (keptRenamed || !renamed) continue;
            kept->second = std::move(value);
            renamedKeys[kept->first] = true;
            continue;
        }
        const auto inserted = result.emplace(newKey, std::move(value)).first;
        renamedKeys[inserted->first] = renamed;
    }
    return result;
}

}  // namespace orbelan

namespace orbelan::platform::json {

void Codec<orbelan::JSON>::encode(CodingState&, const orbelan::JSON& value, JsonTextWriter& out) { value.encode(out); }

void Codec<orbelan::JSON>::decode(CodingState& state, JsonInput& in, orbelan::JSON& value) {
    // A document node is always one of the six cases, so only an unreadable document fails.
    JsonValue tree;
    // value is assigned only after the whole tree was read, so a failed read leaves it as it was.
    if (!in.readTree(tree)) return state.stopReading();
    value = orbelan::JSON(std::move(tree));
}

}  // namespace orbelan::platform::json
