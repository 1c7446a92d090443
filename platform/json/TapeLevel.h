#pragma once

// The keys of the objects at one nesting level of a tape, and the member order of their last few shapes.
// Internal to the JSON reader's sources; not installed.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/json/ByteWord.h"
#include "platform/json/JsonBlock.h"
#include "platform/json/JsonValue.h"

namespace orbelan::platform::jsonread {

// Where each member of an object with these keys goes: its place among the sorted members, or
// kPassedOver when its key comes again later.
struct TapeShape {
    std::vector<std::string_view> keys;
    std::vector<std::uint32_t> slots;
    // The node of each key short enough to lie in one, copied whole into each object of the shape; a null
    // node for a longer key, which takes memory of the document's.
    std::vector<jsontree::Rep> nodes;
    std::size_t members = 0;
};

constexpr std::uint32_t kPassedOver = 0xFFFFFFFF;

// Whether two keys are the same bytes.
inline bool sameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && byteword::sameBytes(a.data(), b.data(), a.size());
}

// The objects of one nesting level: the keys of the one being built, and the last few shapes met there.
// Records in a list mostly share a handful of shapes, so most objects find theirs here and skip the sort.
struct TapeLevel {
    static constexpr std::size_t kShapes = 4;

    std::vector<std::string_view> keys;
    std::vector<std::uint32_t> order;
    std::vector<jsontree::Rep> built;  // the key and value of each member built before a guessed shape failed
    std::array<TapeShape, kShapes> shapes;
    std::size_t known = 0;  // shapes in use
    std::size_t next = 0;   // the one to replace next

    // A shape of count keys, each once, that starts with first: the likely shape of an object with that
    // count and first key, whose other keys the caller still compares. nullptr when none is known.
    const TapeShape* guess(std::size_t count, std::string_view first) const {
        for (std::size_t i = 0; i < known; ++i) {
            const TapeShape& shape = shapes[i];
            if (shape.keys.size() == count && shape.members == count && sameKey(shape.keys[0], first)) return &shape;
        }
        return nullptr;
    }

    const TapeShape& shapeOf(const std::vector<std::string_view>& objectKeys) {
        for (std::size_t i = 0; i < known; ++i) {
            if (std::equal(shapes[i].keys.begin(), shapes[i].keys.end(), objectKeys.begin(), objectKeys.end(),
                           sameKey)) {
                return shapes[i];
            }
        }
        TapeShape& shape = shapes[next];
        next = (next + 1) % kShapes;
        known = std::max(known, next == 0 ? kShapes : next);
        shape.keys = objectKeys;
        const std::size_t count = objectKeys.size();
        shape.nodes.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (objectKeys[i].size() <= sizeof(jsontree::InlineText::bytes)) {
                JsonKey key(objectKeys[i]);
                shape.nodes[i] = jsontree::Nodes::rep(key);
                shape.nodes[i].head.flags |= jsontree::kPlaced;
            } else {
                shape.nodes[i] = jsontree::emptyRep(jsontree::kNull);
            }
        }
        if (JsonObject::keyOrder(objectKeys.data(), count, order)) {
            shape.slots.assign(count, kPassedOver);
            for (std::uint32_t place = 0; place < order.size(); ++place) shape.slots[order[place]] = place;
            shape.members = order.size();
        } else {
            shape.slots.resize(count);
            for (std::uint32_t place = 0; place < count; ++place) shape.slots[place] = place;
            shape.members = count;
        }
        return shape;
    }

    // Shapes hold keys of one document only.
    void forgetShapes() { known = next = 0; }
};

}  // namespace orbelan::platform::jsonread
