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

// Nested list and dictionary members are converted by the caller's own rules.
template <class Convert>
Expected<JSON, JSON::JSONError> convertDictionary(const PlatformDictionary& dictionary, Convert convert) {
    JSON::Object object;
    for (const auto& [key, member] : dictionary) {
        auto converted = convert(member);
        if (!converted) return Unexpected(std::move(converted).error());
        object.emplace_hint(object.end(), key, std::move(*converted));
    }
    return JSON(std::move(object));
}

}  // namespace

std::string JSON::JSONError::description() const {
    if (const auto* nonJSON = ifNonJSONType()) return "JSON cannot hold the value " + nonJSON->type;
    if (isIncorrectType()) return "the operation does not apply to this kind of JSON value";
    return "unknown JSON error";
}

Expected<JSON, JSON::JSONError> JSON::fromPlatformValue(const PlatformValue& value) {
    if (value.isNull() || value.isAbsent()) return JSON();
    if (const PlatformNumber* number = value.ifNumber()) {
        if (number->isBoolean()) return JSON(number->boolValue());
        if (auto decimal = number->decimalValue()) return JSON(*decimal);
        return Unexpected(JSONError::nonJSONType(number->description()));
    }
    if (const platform::URL* url = value.ifURL()) return JSON(url->absoluteString());
    if (const std::string* text = value.ifString()) return JSON(*text);
    if (const PlatformValue::Array* list = value.ifArray()) {
        Array elements;
        elements.reserve(list->size());
        for (const PlatformValue& element : *list) {
            auto converted = fromPlatformValue(element);
            if (!converted) return converted;
            elements.push_back(std::move(*converted));
        }
        return JSON(std::move(elements));
    }
    if (const PlatformDictionary* dictionary = value.ifDictionary()) return fromDictionary(*dictionary);
    if (const JSON* json = value.ifJSON()) return *json;
    return Unexpected(JSONError::nonJSONType(value.description()));
}

Expected<JSON, JSON::JSONError> JSON::fromDictionary(const PlatformDictionary& dictionary) {
    return convertDictionary(dictionary, [](const PlatformValue& member) { return fromPlatformValue(member); });
}

JSON JSON::fromJsonValue(JsonValue value) {
    switch (value.kind()) {
        case JsonValue::Kind::null: return JSON();
        case JsonValue::Kind::boolean: return JSON(*value.ifBool());
        case JsonValue::Kind::number: return JSON(*value.ifNumber());
        case JsonValue::Kind::string: return JSON(std::move(*value.ifString()));
        case JsonValue::Kind::array: {
            Array elements;
            elements.reserve(value.ifArray()->size());
            for (JsonValue& element : *value.ifArray()) elements.push_back(fromJsonValue(std::move(element)));
            return JSON(std::move(elements));
        }
        case JsonValue::Kind::object: {
            Object members;
            for (auto& [key, member] : *value.ifObject()) {
                members.emplace_hint(members.end(), key, fromJsonValue(std::move(member)));
            }
            return JSON(std::move(members));
        }
    }
    return JSON();
}

std::optional<bool> JSON::boolValue() const {
    const bool* flag = std::get_if<bool>(&storage_);
    return flag ? std::optional<bool>(*flag) : std::nullopt;
}

std::optional<Decimal> JSON::decimalValue() const {
    const Decimal* number = std::get_if<Decimal>(&storage_);
    return number ? std::optional<Decimal>(*number) : std::nullopt;
}

std::optional<std::int64_t> JSON::intValue() const {
    const Decimal* number = std::get_if<Decimal>(&storage_);
    return number ? number->toInt64() : std::nullopt;
}

std::optional<std::uint64_t> JSON::uintValue() const {
    const Decimal* number = std::get_if<Decimal>(&storage_);
    return number ? number->toUInt64() : std::nullopt;
}

std::optional<float> JSON::floatValue() const {
    const Decimal* number = std::get_if<Decimal>(&storage_);
    return number ? number->toFloat() : std::nullopt;
}

std::optional<double> JSON::doubleValue() const {
    const Decimal* number = std::get_if<Decimal>(&storage_);
    return number ? std::optional<double>(number->toDouble()) : std::nullopt;
}

std::optional<std::string> JSON::stringValue() const {
    const std::string* text = std::get_if<std::string>(&storage_);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<PlatformValue::Array> JSON::arrayValue() const {
    if (!isArray()) return std::nullopt;
    return *platformValue().ifArray();
}

std::optional<PlatformDictionary> JSON::dictionaryValue() const {
    if (!isObject()) return std::nullopt;
    return *platformValue().ifDictionary();
}

std::optional<JSON> JSON::operator[](std::int64_t index) const {
    const Array* list = ifArray();
    if (list == nullptr || index < 0 || static_cast<std::uint64_t>(index) >= list->size()) return std::nullopt;
    return (*list)[static_cast<std::size_t>(index)];
}

std::optional<JSON> JSON::operator[](std::string_view key) const {
    const Object* object = ifObject();
    if (object == nullptr) return std::nullopt;
    auto it = object->find(key);
    if (it == object->end()) return std::nullopt;
    return it->second;
}

PlatformValue JSON::platformValue() const {
    switch (kind()) {
        case Kind::boolean: return PlatformValue(std::get<bool>(storage_));
        case Kind::number: return PlatformValue(std::get<Decimal>(storage_));
        case Kind::string: return PlatformValue(std::get<std::string>(storage_));
        case Kind::array: {
            PlatformValue::Array elements;
            elements.reserve(ifArray()->size());
            for (const JSON& element : *ifArray()) elements.push_back(element.platformValue());
            return PlatformValue(std::move(elements));
        }
        case Kind::object: {
            PlatformDictionary members;
            for (const auto& [key, member] : *ifObject()) members.emplace_hint(members.end(), key, member.platformValue());
            return PlatformValue(std::move(members));
        }
        case Kind::null: return PlatformValue::null();
    }
    return PlatformValue::null();
}

JsonValue JSON::jsonValue() const {
    switch (kind()) {
        case Kind::boolean: return JsonValue(std::get<bool>(storage_));
        case Kind::number: return JsonValue(std::get<Decimal>(storage_));
        case Kind::string: return JsonValue(std::get<std::string>(storage_));
        case Kind::array: {
            JsonValue::Array elements;
            elements.reserve(ifArray()->size());
            for (const JSON& element : *ifArray()) elements.push_back(element.jsonValue());
            return JsonValue(std::move(elements));
        }
        case Kind::object: {
            JsonValue::Object members;
            for (const auto& [key, member] : *ifObject()) members.emplace_hint(members.end(), key, member.jsonValue());
            return JsonValue(std::move(members));
        }
        case Kind::null: return JsonValue();
    }
    return JsonValue();
}

std::string JSON::toString(bool pretty) const { return platform::writeJson(jsonValue(), {pretty}); }

void JSON::setValue(std::nullopt_t, const KeyPath& keyPath) { setValue(std::optional<JSON>(), keyPath); }

Expected<JSON, JSON::JSONError> JSON::add(const PlatformValue& value) const {
    if (!isArray()) return Unexpected(JSONError::incorrectType());
    PlatformValue::Array elements = *arrayValue();
    elements.push_back(value);
    return fromPlatformValue(PlatformValue(std::move(elements)));
}

Expected<JSON, JSON::JSONError> JSON::add(const PlatformValue& value, const std::string& key) const {
    if (!isObject()) return Unexpected(JSONError::incorrectType());
    PlatformDictionary members = *dictionaryValue();
    members.insert_or_assign(key, value);
    return fromDictionary(members);
}

Expected<JSON, JSON::JSONError> JSON::remove(std::string_view key) const {
    if (!isObject()) return Unexpected(JSONError::incorrectType());
    PlatformDictionary members = *dictionaryValue();
    if (auto it = members.find(key); it != members.end()) members.erase(it);
    return fromDictionary(members);
}

Expected<JSON, JSON::JSONError> JSON::mapTransform(const KeyTable& table, const ValueTransform& transform) const {
    if (!isObject()) return *this;
    return fromDictionary(orbelan::mapTransform(*dictionaryValue(), table, transform));
}

bool operator==(const JSON& a, const JSON& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case JSON::Kind::boolean: return std::get<bool>(a.storage_) == std::get<bool>(b.storage_);
        case JSON::Kind::number: return std::get<Decimal>(a.storage_) == std::get<Decimal>(b.storage_);
        case JSON::Kind::string:
            return platform::isCanonicallyEquivalent(std::get<std::string>(a.storage_), std::get<std::string>(b.storage_));
        case JSON::Kind::array: return *a.ifArray() == *b.ifArray();
        case JSON::Kind::object: {
            const JSON::Object& left = *a.ifObject();
            const JSON::Object& right = *b.ifObject();
            if (left.size() != right.size()) return false;
            for (const auto& [key, member] : left) {
                auto it = right.find(key);
                if (it == right.end() || !(member == it->second)) return false;
            }
            return true;
        }
        case JSON::Kind::null: return true;
    }
    return false;
}

std::optional<JsonValue> JSON::writableForm(const PlatformValue& value) {
    if (value.isNull()) return JsonValue();
    if (const PlatformNumber* number = value.ifNumber()) {
        if (number->isBoolean()) return JsonValue(number->boolValue());
        auto decimal = number->decimalValue();
        if (!decimal) return std::nullopt;
        return JsonValue(*decimal);
    }
    if (const std::string* text = value.ifString()) return JsonValue(*text);
    if (const PlatformValue::Array* list = value.ifArray()) {
        JsonValue::Array elements;
        elements.reserve(list->size());
        for (const PlatformValue& element : *list) {
            auto written = writableForm(element);
            if (!written) return std::nullopt;
            elements.push_back(std::move(*written));
        }
        return JsonValue(std::move(elements));
    }
    if (const PlatformDictionary* dictionary = value.ifDictionary()) {
        JsonValue::Object members;
        for (const auto& [key, member] : *dictionary) {
            auto written = writableForm(member);
            if (!written) return std::nullopt;
            members.emplace_hint(members.end(), key, std::move(*written));
        }
        return JsonValue(std::move(members));
    }
    if (const JSON* json = value.ifJSON()) return json->jsonValue();
    return std::nullopt;  // absent optionals, URLs and other kinds have no JSON form
}

void JSON::logDecodeFailure(const KeyPath& keyPath, const platform::json::CodingError& error) {
    InternalLog::write("Unable to decode object (" + keyPath.description() + ") to a Codable: " + error.description(),
                       LogFilterKind::error, "subscript(keyPath:)", 400);
}

PlatformDictionary mapTransform(const PlatformDictionary& dictionary, const JSON::KeyTable& table,
                                const PlatformValueTransform& transform) {
    PlatformDictionary result;
    std::map<std::string_view, bool> renamedKeys;  // new key -> whether its kept entry was renamed
    for (const auto& [key, original] : dictionary) {
        const auto rename = table.find(key);
        const std::string& newKey = rename == table.end() ? key : rename->second;
        const bool renamed = newKey != key;

        PlatformValue value = original;
        if (const PlatformDictionary* nested = original.ifDictionary()) {
            value = mapTransform(*nested, table, transform);
        } else if (PlatformValue::Array* list = value.ifArray()) {
            for (PlatformValue& element : *list) {
                if (const PlatformDictionary* nested = element.ifDictionary()) element = mapTransform(*nested, table, transform);
            }
        }
        if (value.ifDictionary() == nullptr && transform) value = transform(newKey, value);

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

void Codec<orbelan::JSON>::encode(CodingState&, const orbelan::JSON& value, JsonValue& out) { out = value.jsonValue(); }

bool WritesOwnJson<orbelan::JSON>::writeCompact(const orbelan::JSON& value, std::string& out, std::size_t depthLimit) {
    using Kind = orbelan::JSON::Kind;
    switch (value.kind()) {
        case Kind::null: out += "null"; return true;
        case Kind::boolean: out += *value.boolValue() ? "true" : "false"; return true;
        case Kind::number: out += value.decimalValue()->toString(); return true;
        case Kind::string: appendJsonString(out, *value.ifString()); return true;
        case Kind::array: {
            if (depthLimit == 0) return false;
            out.push_back('[');
            bool first = true;
            for (const auto& element : *value.ifArray()) {
                if (!first) out.push_back(',');
                first = false;
                if (!writeCompact(element, out, depthLimit - 1)) return false;
            }
            out.push_back(']');
            return true;
        }
        case Kind::object: {
            if (depthLimit == 0) return false;
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : *value.ifObject()) {
                if (!first) out.push_back(',');
                first = false;
                appendJsonString(out, key);
                out.push_back(':');
                if (!writeCompact(member, out, depthLimit - 1)) return false;
            }
            out.push_back('}');
            return true;
        }
    }
    return false;
}

void Codec<orbelan::JSON>::decode(CodingState&, JsonValue& in, orbelan::JSON& value) {
    // A document node is always one of the six cases, so this cannot fail.
    value = orbelan::JSON::fromJsonValue(std::move(in));
}

}  // namespace orbelan::platform::json
