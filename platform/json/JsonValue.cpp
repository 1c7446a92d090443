#include "platform/json/JsonValue.h"

namespace orbelan::platform {

const JsonValue* JsonValue::find(std::string_view key) const {
    const Object* object = ifObject();
    if (object == nullptr) return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &it->second;
}

JsonValue* JsonValue::find(std::string_view key) {
    Object* object = ifObject();
    if (object == nullptr) return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &it->second;
}

const char* JsonValue::describe(Kind kind) {
    switch (kind) {
        case Kind::null: return "null";
        case Kind::boolean: return "a Boolean";
        case Kind::number: return "a number";
        case Kind::string: return "a text";
        case Kind::array: return "an array";
        case Kind::object: return "an object";
    }
    return "a value";
}

}  // namespace orbelan::platform
