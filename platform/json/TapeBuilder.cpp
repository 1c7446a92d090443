#include "platform/json/TapeBuilder.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/json/JsonReadContext.h"
#include "platform/json/TreeWorkspace.h"

namespace orbelan::platform::jsonread {

bool TapeBuilder::build(JsonValue* out) {
    const std::size_t at = tape_.index;
    const char type = static_cast<char>(tape_.typeAt(at));
    if (out == nullptr || (type != '{' && type != '[')) return build(tape_.index, out);
    // About sixteen bytes of nodes for each word of tape the container spans.
    TreeBuild tree((tape_.after(at) - at) * 16 + 256);
    tree_ = &tree;
    const bool built = build(tape_.index, out);
    if (built) {
        tree.finish(*out);
    } else {
        tree.abandon(*out);
    }
    tree_ = nullptr;
    return built;
}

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
            JsonValue* elements = nullptr;
            if (out != nullptr) elements = tree_->array(out, countOfArray(index));
            ++index;
            ++tape_.structural;  // [
            for (std::size_t i = 0; tape_.typeAt(index) != ']'; ++i) {
                if (!build(index, elements != nullptr ? &elements[i] : nullptr)) return false;
                if (tape_.typeAt(index) != ']') ++tape_.structural;  // ,
            }
            ++index;
            --tape_.depth;
            break;
        }
        case Type::STRING:
            if (out != nullptr && tree_ != nullptr) {
                tree_->text(out, tape_.textAt(index));
            } else if (out != nullptr) {
                std::construct_at(out, tape_.textAt(index));  // a text on its own takes memory of its own
            }
            ++index;
            break;
        case Type::INT64: {
            std::int64_t value = 0;
            std::memcpy(&value, &tape_.words[index + 1], sizeof value);
            if (out != nullptr && tree_ != nullptr) {
                tree_->integer(out, value);
            } else if (out != nullptr) {
                std::construct_at(out, Decimal::fromInt64(value));
            }
            index += 2;
            break;
        }
        case Type::UINT64:
            if (out != nullptr) number(out, Decimal::fromUInt64(tape_.words[index + 1]));
            index += 2;
            break;
        case Type::DOUBLE: {
            // Checked even when passed over: a number beyond the decimal range fails the document.
            Decimal number;
            if (!tape_.exactNumber(number)) return false;
            if (out != nullptr) this->number(out, number);
            index += 2;
            break;
        }
        case Type::TRUE_VALUE:
            if (out != nullptr) std::construct_at(out, true);
            ++index;
            break;
        case Type::FALSE_VALUE:
            if (out != nullptr) std::construct_at(out, false);
            ++index;
            break;
        case Type::NULL_VALUE:
            if (out != nullptr) std::construct_at(out);
            ++index;
            break;
        default: return false;
    }
    ++tape_.structural;  // the value, or the bracket that closes it
    return true;
}

std::size_t TapeBuilder::countOfArray(std::size_t at) const {
    const std::size_t count = tape_.countAt(at);
    if (count < 0xFFFFFF) return count;
    // The tape's count stops there; a longer list is counted element by element.
    std::size_t counted = 0;
    for (std::size_t element = at + 1; tape_.typeAt(element) != ']'; element = tape_.after(element)) ++counted;
    return counted;
}

// Only build calls it, once per object: kept inlined there, as it was before the builder had a file of its own.
[[gnu::always_inline]] inline bool TapeBuilder::buildObject(std::size_t& index, JsonValue* out) {
    TapeLevel& scratch = level();
    ++tape_.depth;
    JsonMember* members = nullptr;
    const TapeShape* shape = nullptr;
    if (out != nullptr) {
        scratch.keys.clear();
        for (std::size_t member = index + 1; tape_.typeAt(member) != '}'; member = tape_.after(member + 1)) {
            if (tape_.typeAt(member) != '"') return false;
            scratch.keys.push_back(tape_.textAt(member));
        }
        shape = &scratch.shapeOf(scratch.keys);
        members = tree_->object(out, shape->members);
    }
    ++index;
    ++tape_.structural;  // {
    for (std::size_t i = 0; tape_.typeAt(index) != '}'; ++i) {
        if (tape_.typeAt(index) != '"') return false;
        ++index;
        tape_.structural += 2;  // the key and its colon
        JsonValue* value = nullptr;
        if (shape != nullptr && shape->slots[i] != kPassedOver) {
            JsonMember& member = members[shape->slots[i]];
            tree_->key(member, shape->keys[i]);
            value = &member.second;
        }
        if (!build(index, value)) return false;
        if (tape_.typeAt(index) != '}') ++tape_.structural;  // ,
    }
    ++index;
    --tape_.depth;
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
