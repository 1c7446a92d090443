#pragma once

// Places the containers and longer texts of a tree being read in one arena, which the tree's root takes
// over at the end. Internal to the JSON reader's sources; not installed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "platform/json/JsonArena.h"
#include "platform/json/JsonBlock.h"
#include "platform/json/JsonValue.h"

namespace orbelan::platform::jsonread {

// Every node it makes lies in the arena or in its own sixteen bytes, so a build that fails midway is
// dropped with the arena, without a walk over places it never filled. Every node but the root lies in the
// arena's blocks and is marked so (kPlaced), so that an edit of it is noted.
class TreeBuild {
public:
    // estimate: about how many bytes the tree's nodes take.
    explicit TreeBuild(std::size_t estimate) : arena_(JsonArena::create(estimate)) {}
    ~TreeBuild() {
        if (arena_ != nullptr) JsonArena::destroy(arena_);
    }
    TreeBuild(const TreeBuild&) = delete;
    TreeBuild& operator=(const TreeBuild&) = delete;

    // Makes a list of count elements at out (a place holding nothing), and gives the places of its
    // elements, each of which the caller fills.
    JsonValue* array(JsonValue* out, std::size_t count) {
        auto* elements = static_cast<JsonValue*>(block(count, sizeof(JsonValue)));
        place(out, jsontree::kArray, count, elements);
        return elements;
    }

    // The same for an object of count members; the caller fills each key and value.
    JsonMember* object(JsonValue* out, std::size_t count) {
        auto* members = static_cast<JsonMember*>(block(count, sizeof(JsonMember)));
        place(out, jsontree::kObject, count, members);
        return members;
    }

    // Texts and numbers are written where they go: a node put together elsewhere and copied over stalls
    // on reading back its bytes, which costs more than the rest of its build.
    void key(JsonMember& member, std::string_view text) {
        setText(jsontree::Nodes::rep(*::new (&member.first) JsonKey()), text);
    }
    void text(JsonValue* out, std::string_view text) { setText(jsontree::Nodes::rep(*std::construct_at(out)), text); }
    void boolean(JsonValue* out, bool value) {
        make(out, jsontree::Rep{.boolean = {jsontree::kBoolean, jsontree::kPlaced, value}});
    }
    void null(JsonValue* out) { make(out, jsontree::emptyRep(jsontree::kNull, jsontree::kPlaced)); }
    // A node whose bytes were put together elsewhere.
    static void make(JsonValue* out, jsontree::Rep rep) {
        rep.head.flags |= jsontree::kPlaced;
        jsontree::Nodes::make(out, rep);
    }
    // A whole number with no trailing zero is already a decimal's canonical mantissa.
    void integer(JsonValue* out, std::int64_t value) {
        if (value % 10 == 0) {
            number(out, Decimal::fromInt64(value));
            return;
        }
        jsontree::Rep& rep = jsontree::Nodes::rep(*std::construct_at(out));
        const bool negative = value < 0;
        rep.number.kind = jsontree::kNumber;
        rep.number.flags = jsontree::kInline | jsontree::kPlaced | (negative ? jsontree::kNegative : 0);
        rep.number.exponent = 0;
        rep.number.mantissa = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    }

    void number(JsonValue* out, const Decimal& number) {
        jsontree::Rep& rep = jsontree::Nodes::rep(*std::construct_at(out, number));
        if (rep.head.flags & jsontree::kInline) {
            rep.head.flags |= jsontree::kPlaced;
            return;
        }
        // Mantissas beyond 64 bits are rare: the decimal moves into the arena.
        auto* held = static_cast<Decimal*>(rep.pointer.data);
        rep.pointer.data = ::new (arena_->allocate(sizeof(Decimal))) Decimal(*held);
        rep.head.flags = kInArena;
        delete held;
    }

    // Hands the arena to root, the tree's first container, once the tree is built.
    void finish(JsonValue& root) {
        jsontree::Rep& rep = jsontree::Nodes::rep(root);
        rep.head.flags &= ~jsontree::kPlaced;  // the root lies wherever its caller put it
        if ((rep.head.kind == jsontree::kArray || rep.head.kind == jsontree::kObject) &&
            (rep.head.flags & jsontree::kBorrowed)) {
            rep.head.flags = (rep.head.flags & ~jsontree::kResident) | jsontree::kOwner;
            arena_ = nullptr;
        }
    }

    // Makes root null again after a failed build; what was built goes with the arena.
    void abandon(JsonValue& root) { jsontree::Nodes::rep(root) = jsontree::emptyRep(jsontree::kNull); }

private:
    static constexpr std::uint8_t kInArena = jsontree::kBorrowed | jsontree::kResident | jsontree::kPlaced;

    void* block(std::size_t count, std::size_t elementSize) {
        if (count == 0) return nullptr;
        auto* header =
            static_cast<jsontree::BlockHeader*>(arena_->allocate(sizeof(jsontree::BlockHeader) + count * elementSize));
        header->arena = arena_;
        header->capacity = count;
        return header + 1;
    }

    static void place(JsonValue* out, std::uint8_t kind, std::size_t count, void* elements) {
        jsontree::Rep rep = jsontree::emptyRep(kind, jsontree::kPlaced);
        if (count > 0) rep.pointer = jsontree::Pointer{kind, kInArena, 0, static_cast<std::uint32_t>(count), elements};
        jsontree::Nodes::make(out, rep);
    }

    // Copies up to thirteen bytes with a few fixed-size moves (overlapping where the length falls between)
    // rather than a call.
    static void copyShort(char* to, const char* from, std::size_t length) {
        if (length >= 8) {
            std::uint64_t head, tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + length - 8, 8);
            std::memcpy(to, &head, 8);
            std::memcpy(to + length - 8, &tail, 8);
        } else if (length >= 4) {
            std::uint32_t head, tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + length - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + length - 4, &tail, 4);
        } else if (length > 0) {
            to[0] = from[0];
            to[length / 2] = from[length / 2];
            to[length - 1] = from[length - 1];
        }
    }

    // Makes rep, a node holding nothing, the text.
    void setText(jsontree::Rep& rep, std::string_view text) {
        if (text.size() <= sizeof rep.text.bytes) {
            rep.text.kind = jsontree::kString;
            rep.text.flags = jsontree::kInline | jsontree::kPlaced;
            rep.text.length = static_cast<std::uint8_t>(text.size());
            copyShort(rep.text.bytes, text.data(), text.size());
            return;
        }
        void* bytes = arena_->allocate(text.size());
        std::memcpy(bytes, text.data(), text.size());
        rep.pointer = jsontree::Pointer{jsontree::kString, kInArena, 0, static_cast<std::uint32_t>(text.size()), bytes};
    }

    JsonArena* arena_;
};

}  // namespace orbelan::platform::jsonread
