#include "platform/json/TapeBuilder.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/json/JsonReadContext.h"
#include "platform/json/TreeWorkspace.h"

namespace orbelan::platform::jsonread {

bool TapeBuilder::build(std::size_t& index, JsonValue* out) {
    switch (static_cast<Type>(tape_.typeAt(index))) {
        case Type::START_OBJECT: {
            if (tape_.depth >= tape_.maxDepth) return false;
            if (!buildObject(index, out)) return false;
            break;
        }
        case Type::START_ARRAY: {
            if (tape_.depth >= tape_.maxDepth) return false;
            ++tape_.depth;
            JsonValue::Array elements;
            if (out != nullptr) elements.reserve(tape_.countAt(index));
            ++index;
            ++tape_.structural;  // [
            while (tape_.typeAt(index) != ']') {
                JsonValue* element = nullptr;
                if (out != nullptr) element = &elements.emplace_back();
                if (!build(index, element)) return false;
                if (tape_.typeAt(index) != ']') ++tape_.structural;  // ,
            }
            ++index;
            --tape_.depth;
            if (out != nullptr) emplaceInNull(out, std::move(elements));
            break;
        }
        case Type::STRING:
            if (out != nullptr) emplaceInNull(out, tape_.textAt(index));
            ++index;
            break;
        case Type::INT64: {
            std::int64_t value = 0;
            std::memcpy(&value, &tape_.words[index + 1], sizeof value);
            if (out != nullptr) emplaceInNull(out, Decimal::fromInt64(value));
            index += 2;
            break;
        }
        case Type::UINT64:
            if (out != nullptr) emplaceInNull(out, Decimal::fromUInt64(tape_.words[index + 1]));
            index += 2;
            break;
        case Type::DOUBLE: {
            // Checked even when passed over: a number beyond the decimal range fails the document.
            Decimal number;
            if (!tape_.exactNumber(number)) return false;
            if (out != nullptr) emplaceInNull(out, number);
            index += 2;
            break;
        }
        case Type::TRUE_VALUE:
            if (out != nullptr) emplaceInNull(out, true);
            ++index;
            break;
        case Type::FALSE_VALUE:
            if (out != nullptr) emplaceInNull(out, false);
            ++index;
            break;
        case Type::NULL_VALUE: ++index; break;
        default: return false;
    }
    ++tape_.structural;  // the value, or the bracket that closes it
    return true;
}

// Only build calls it, once per object: kept inlined there, as it was before the builder had a file of its own.
[[gnu::always_inline]] inline bool TapeBuilder::buildObject(std::size_t& index, JsonValue* out) {
    TapeLevel& scratch = level();
    ++tape_.depth;
    std::vector<Member> members;
    const TapeShape* shape = nullptr;
    if (out != nullptr) {
        scratch.keys.clear();
        for (std::size_t member = index + 1; tape_.typeAt(member) != '}'; member = tape_.after(member + 1)) {
            if (tape_.typeAt(member) != '"') return false;
            scratch.keys.push_back(tape_.textAt(member));
        }
        shape = &scratch.shapeOf(scratch.keys);
        members.resize(shape->members);
    }
    ++index;
    ++tape_.structural;  // {
    for (std::size_t i = 0; tape_.typeAt(index) != '}'; ++i) {
        if (tape_.typeAt(index) != '"') return false;
        ++index;
        tape_.structural += 2;  // the key and its colon
        JsonValue* value = nullptr;
        if (shape != nullptr && shape->slots[i] != kPassedOver) {
            Member& member = members[shape->slots[i]];
            member.first.assign(shape->keys[i]);
            value = &member.second;
        }
        if (!build(index, value)) return false;
        if (tape_.typeAt(index) != '}') ++tape_.structural;  // ,
    }
    ++index;
    --tape_.depth;
    if (out != nullptr) emplaceInNull(out, JsonObject::fromSorted(std::move(members)));
    return true;
}

// The tree of a plain document through the DOM tape, or nothing when the on-demand reader must decide.
std::optional<JsonValue> readTreeFromTape(std::string_view bytes, const JsonReadOptions& options) {
    Lease<TreeWorkspace> lease(bytes.size());
    TreeWorkspace& workspace = *lease;
    if (!workspace.parse(lease, bytes, bytes.size(), options.maxDepth)) return std::nullopt;
    JsonValue result;
    Tape tape(workspace.parser, bytes, options.maxDepth);
    if (!TapeBuilder(tape, workspace.levels).build(&result)) return std::nullopt;
    return result;
}

}  // namespace orbelan::platform::jsonread
