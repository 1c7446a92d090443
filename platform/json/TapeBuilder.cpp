/*
 * Turns simdjson's DOM tape into a JsonValue tree, or just checks it when no output is given. The
 * walk carries a Place, which pairs a tape word with the matching structural character of the
 * source text; both must advance together, because numbers with a fraction or exponent are read
 * again from the text. build opens a TreeBuild for a container and shares it through tree_, while
 * a lone scalar is made directly by alone. Lists and objects recurse through element, and a Place
 * with a null word carries failure up. Objects first try a key layout guessed from the level's
 * scratch data, then fall back to a layout made from their own keys.
 */
#include "platform/json/TapeBuilder.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/json/JsonBlock.h"
#include "platform/json/JsonReadContext.h"
#include "platform/json/TreeWorkspace.h"

namespace orbelan::platform::jsonread {
namespace {

// The top byte of a tape word is its type character; the 56 bits below are the payload.
char typeOf(const std::uint64_t* word) { return static_cast<char>(*word >> 56); }

// The payload is an offset into strings, where a four-byte length comes before the bytes. The
// length is copied out because it need not be aligned. The view points into the parser's buffer
// and is good only as long as that is.
std::string_view textOf(const std::uint8_t* strings, const std::uint64_t* word) {
    const std::uint8_t* start = strings + (*word & simdjson::internal::JSON_VALUE_MASK);
    std::uint32_t length = 0;
    std::memcpy(&length, start, sizeof length);
    return std::string_view(reinterpret_cast<const char*>(start + sizeof length), length);
}

// The tape word after the container that starts at word, whose payload names the index after its end.
const std::uint64_t* afterContainer(const std::uint64_t* words, const std::uint64_t* word) {
    return words + static_cast<std::uint32_t>(*word);
}

// The exact decimal of a number text of at most nineteen digits and no exponent (as "-12.25"), read
// from its digits as Decimal::parse reads it: all digits make the mantissa, each after the point moves
// the exponent down, trailing zeros then move into the exponent, and zero has no sign. False when the
// text is longer or has an exponent.
bool plainDecimal(const char* text, const char* end, jsontree::Rep& out) {
    const bool negative = text < end && *text == '-';
    const char* p = text + (negative ? 1 : 0);
    std::uint64_t mantissa = 0;
    int digits = 0;
    int exponent = 0;
    // Nineteen digits fit in 64 bits. A longer run wraps the unsigned mantissa, which does no harm
    // because the digit count refuses the text afterwards.
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    if (p < end && *p == '.') {
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++digits, --exponent) {
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        }
    }
    // Zeros in front count as digits too, so 0.001 has four.
    if (digits > 19 || (p < end && (*p == 'e' || *p == 'E'))) return false;
    // Zero must leave here, since the loop below would divide it by ten forever.
    if (mantissa == 0) {
        out.number = jsontree::SmallNumber{jsontree::kNumber, jsontree::kInline, 0, 0, 0};
        return true;
    }
    // For -12.50 the mantissa 1250 with exponent -2 becomes 125 with exponent -1.
    while (mantissa % 10 == 0) {
        mantissa /= 10;
        ++exponent;
    }
    const auto flags = static_cast<std::uint8_t>(jsontree::kInline | (negative ? jsontree::kNegative : 0));
    // With at most nineteen digits the exponent stays within nineteen of zero, so narrowing it
    // loses nothing.
    out.number = jsontree::SmallNumber{jsontree::kNumber, flags, static_cast<std::int16_t>(exponent), 0, mantissa};
    return true;
}

}  // namespace

bool TapeBuilder::build(JsonValue* out) {
    const Place start{tape_.words + tape_.index, tape_.structural};
    const char type = typeOf(start.word);
    Place end;
    // A check alone makes no nodes, so it runs without a TreeBuild.
    if (out == nullptr) {
        end = value(start, tape_.depth, out);
    } else if (type != '{' && type != '[') {
        end = alone(start, out);
    } else {
        // About sixteen bytes of nodes for each word of tape the container spans.
        TreeBuild tree((tape_.after(tape_.index) - tape_.index) * 16 + 256);
        // The routines below reach the tree through this pointer, which must be cleared before
        // tree goes out of scope.
        tree_ = &tree;
        end = value(start, tape_.depth, out);
        if (end.word != nullptr) {
            tree.finish(*out);
        } else {
            // The walk may stop with some children not yet made, so a failed tree goes to abandon
            // and not to finish.
            tree.abandon(*out);
        }
        tree_ = nullptr;
    }
    if (end.word == nullptr) return false;
    // The walk moved a Place and left tape_.index alone, so the index changes only once a whole
    // value has been read.
    tape_.index = static_cast<std::size_t>(end.word - tape_.words);
    tape_.structural = end.structural;
    return true;
}

// An ordinary call to element, which is otherwise inlined into the loops that use it.
TapeBuilder::Place TapeBuilder::value(Place at, std::size_t depth, JsonValue* out) { return element(at, depth, out); }

// Recursion passes through object and list, which are real calls, so forcing this inline stays
// finite.
[[gnu::always_inline]] inline TapeBuilder::Place TapeBuilder::element(Place at, std::size_t depth, JsonValue* out) {
    const char type = typeOf(at.word);
    if (type == '{') return object(at, depth, out);
    if (type == '[') return list(at, depth, out);
    return scalar(at, out);
}

// Makes a value that has no children, in the tree when out is given; tree_ must then be set.
// Numbers take two tape words, the second holding their bits, and the others one, but each of them
// is a single structural character.
[[gnu::always_inline]] inline TapeBuilder::Place TapeBuilder::scalar(Place at, JsonValue* out) {
    const std::uint64_t* word = at.word;
    switch (static_cast<Type>(typeOf(word))) {
        case Type::STRING:
            if (out != nullptr) tree_->text(out, textOf(tape_.strings, word));
            return Place{word + 1, at.structural + 1};
        case Type::INT64: {
            std::int64_t value = 0;
            std::memcpy(&value, word + 1, sizeof value);
            if (out != nullptr) tree_->integer(out, value);
            return Place{word + 2, at.structural + 1};
        }
        case Type::UINT64:
            if (out != nullptr) tree_->number(out, Decimal::fromUInt64(word[1]));
            return Place{word + 2, at.structural + 1};
        // The tape's double is rounded, so its word is skipped and the text decides the value.
        case Type::DOUBLE:
            // Checked even when passed over: a number beyond the decimal range fails the document.
            if (!fractionNumber(at.structural, out)) return Place{nullptr, 0};
            return Place{word + 2, at.structural + 1};
        case Type::TRUE_VALUE:
            if (out != nullptr) tree_->boolean(out, true);
            return Place{word + 1, at.structural + 1};
        case Type::FALSE_VALUE:
            if (out != nullptr) tree_->boolean(out, false);
            return Place{word + 1, at.structural + 1};
        case Type::NULL_VALUE:
            if (out != nullptr) tree_->null(out);
            return Place{word + 1, at.structural + 1};
        default: return Place{nullptr, 0};
    }
}

// Passing over [1,2] from structural s gives s + 1 after the bracket, s + 2 after the 1, s + 3
// after the comma, s + 4 after the 2 and s + 5 after the closing bracket.
TapeBuilder::Place TapeBuilder::list(Place at, std::size_t depth, JsonValue* out) {
    // Depth counts from zero: with a limit of 1 the outermost container passes and one inside it
    // fails.
    if (depth >= tape_.maxDepth) return Place{nullptr, 0};
    JsonValue* elements = nullptr;
    // The room is taken before the children are built, and the loop writes elements[i] with no
    // bound of its own, so the count has to be exact.
    if (out != nullptr) elements = tree_->array(out, countOfArray(at.word));
    Place place{at.word + 1, at.structural + 1};  // [
    for (std::size_t i = 0; typeOf(place.word) != ']'; ++i) {
        place = element(place, depth + 1, elements != nullptr ? &elements[i] : nullptr);
        if (place.word == nullptr) return place;
        // Commas have a structural character but no tape word, so one is stepped over only when
        // another element follows.
        if (typeOf(place.word) != ']') ++place.structural;  // ,
    }
    return Place{place.word + 1, place.structural + 1};  // ]
}

std::size_t TapeBuilder::countOfArray(const std::uint64_t* at) const {
    const std::size_t count = (*at >> 32) & 0xFFFFFF;
    if (count < 0xFFFFFF) return count;
    // The tape's count stops there; a longer list is counted element by element.
    std::size_t counted = 0;
    const std::size_t from = static_cast<std::size_t>(at - tape_.words);
    // after jumps past a nested container in one step, so only this list's own elements are
    // counted.
    for (std::size_t element = from + 1; tape_.typeAt(element) != ']'; element = tape_.after(element)) ++counted;
    return counted;
}

// Builds the members in one pass while the keys match a guessed shape. At the first key that
// differs, or with no guess, the object's keys are collected and the rest is built by the shape
// they give.
TapeBuilder::Place TapeBuilder::object(Place at, std::size_t depth, JsonValue* out) {
    if (depth >= tape_.maxDepth) return Place{nullptr, 0};
    const std::uint64_t* const start = at.word;
    Place place{start + 1, at.structural + 1};  // {
    if (out == nullptr) {
        while (typeOf(place.word) != '}') {
            if (typeOf(place.word) != '"') return Place{nullptr, 0};
            place = value(Place{place.word + 1, place.structural + 2}, depth + 1, nullptr);  // the key and its colon
            if (place.word == nullptr) return place;
            if (typeOf(place.word) != '}') ++place.structural;  // ,
        }
        return Place{place.word + 1, place.structural + 1};  // }
    }
    // Objects inside this one run at depth + 1, so their scratch is another level's and this one's
    // keys and shape are left alone while children are built.
    TapeLevel& scratch = level(depth);
    const std::uint8_t* const strings = tape_.strings;
    const std::size_t count = (*start >> 32) & 0xFFFFFF;
    std::size_t i = 0;
    const TapeShape* shape = nullptr;
    JsonMember* members = nullptr;
    // A saturated count is not the real number of members, and an empty object has no first key to
    // guess from.
    if (count > 0 && count < 0xFFFFFF && typeOf(place.word) == '"')
        shape = scratch.guess(count, textOf(strings, place.word));
    if (shape != nullptr) {
        TreeBuild& tree = *tree_;
        members = tree.object(out, count);
        const std::string_view* const keys = shape->keys.data();
        const std::uint32_t* const slots = shape->slots.data();
        const jsontree::Rep* const nodes = shape->nodes.data();
        for (; i < count; ++i) {
            if (typeOf(place.word) != '"') return Place{nullptr, 0};
            const std::string_view key = textOf(strings, place.word);
            if (i > 0 && !sameKey(key, keys[i])) break;  // the guess compared the first
            // slots turns a key's position in the document into its member's place in the object.
            JsonMember& member = members[slots[i]];
            // A string node prepared in the shape serves as the key directly; for other kinds the
            // key is made from its text.
            if (nodes[i].head.kind == jsontree::kString) {
                jsontree::Nodes::make(&member.first, nodes[i]);
            } else {
                tree.key(member, key);
            }
            place = element(Place{place.word + 1, place.structural + 2}, depth + 1, &member.second);
            if (place.word == nullptr) return place;
            if (typeOf(place.word) != '}') ++place.structural;  // ,
        }
        // The count is exact on this path, so after that many members the next word is the closing
        // brace.
        if (i == count) return Place{place.word + 1, place.structural + 1};  // }
        // Key i differs from the guess: the members built so far move to their places in the object's own
        // shape, which may pass over some of them, and the rest follow that shape.
        scratch.built.clear();
        // The nodes are copied aside first because old and new places can overlap. If two members
        // have to swap places, moving the first directly would overwrite the second.
        for (std::size_t j = 0; j < i; ++j) {
            JsonMember& member = members[slots[j]];
            scratch.built.push_back(jsontree::Nodes::rep(member.first));
            scratch.built.push_back(jsontree::Nodes::rep(member.second));
        }
    }
    // The shape depends on the whole key list, so this pass starts again at the first member, even
    // after a partial match, and steps over values without building them.
    scratch.keys.clear();
    for (const std::uint64_t* member = start + 1; typeOf(member) != '}';) {
        if (typeOf(member) != '"') return Place{nullptr, 0};
        scratch.keys.push_back(textOf(strings, member));
        const std::uint64_t* valueWord = member + 1;
        const char type = typeOf(valueWord);
        if (type == '{' || type == '[') {
            member = afterContainer(tape_.words, valueWord);
        } else {
            // The three number types are followed by a word with their bits, which must not be
            // taken for the next key.
            member = valueWord + ((type == 'l' || type == 'u' || type == 'd') ? 2 : 1);
        }
    }
    const TapeShape& own = scratch.shapeOf(scratch.keys);
    if (members == nullptr) {
        members = tree_->object(out, own.members);
    } else {
        // The guessed block holds a member for each key of the object, so its own shape fits in it too.
        jsontree::Nodes::rep(*out).pointer.size = static_cast<std::uint32_t>(own.members);
        for (std::size_t j = 0; j < i; ++j) {
            // A value already built under a key that is passed over gets no place in the object.
            if (own.slots[j] == kPassedOver) continue;
            jsontree::Nodes::make(&members[own.slots[j]].first, scratch.built[2 * j]);
            jsontree::Nodes::make(&members[own.slots[j]].second, scratch.built[2 * j + 1]);
        }
    }
    // Place is on key i, the first not yet built. If the guess was a, b, c and the object has a,
    // x, c, then a has been moved and building goes on from x with i = 1. The local pointer hides
    // the method's name, hence this.
    return this->members(place, depth, own, i, members);
}

// Builds the members from position first to the closing brace; at must be on that member's key,
// and the members before it must already be in place.
TapeBuilder::Place TapeBuilder::members(Place at, std::size_t depth, const TapeShape& shape, std::size_t first,
                                        JsonMember* members) {
    Place place = at;
    for (std::size_t i = first; typeOf(place.word) != '}'; ++i) {
        if (typeOf(place.word) != '"') return Place{nullptr, 0};
        JsonValue* value = nullptr;
        // A member that is passed over keeps a null value, so it is still walked and checked for
        // depth and number range.
        if (shape.slots[i] != kPassedOver) {
            JsonMember& member = members[shape.slots[i]];
            tree_->key(member, shape.keys[i]);
            value = &member.second;
        }
        place = element(Place{place.word + 1, place.structural + 2}, depth + 1, value);  // the key and its colon
        if (place.word == nullptr) return place;
        if (typeOf(place.word) != '}') ++place.structural;  // ,
    }
    return Place{place.word + 1, place.structural + 1};  // }
}

// Makes a scalar that is the whole value to build, without a TreeBuild. construct_at does not
// destroy what out held, so out must be given holding null.
TapeBuilder::Place TapeBuilder::alone(Place at, JsonValue* out) {
    const std::uint64_t* word = at.word;
    switch (static_cast<Type>(typeOf(word))) {
        case Type::STRING:
            std::construct_at(out, textOf(tape_.strings, word));
            return Place{word + 1, at.structural + 1};
        case Type::INT64: {
            std::int64_t value = 0;
            std::memcpy(&value, word + 1, sizeof value);
            std::construct_at(out, Decimal::fromInt64(value));
            return Place{word + 2, at.structural + 1};
        }
        case Type::UINT64:
            std::construct_at(out, Decimal::fromUInt64(word[1]));
            return Place{word + 2, at.structural + 1};
        case Type::DOUBLE:
            if (!fractionNumber(at.structural, out)) return Place{nullptr, 0};
            return Place{word + 2, at.structural + 1};
        case Type::TRUE_VALUE: std::construct_at(out, true); return Place{word + 1, at.structural + 1};
        case Type::FALSE_VALUE: std::construct_at(out, false); return Place{word + 1, at.structural + 1};
        case Type::NULL_VALUE: std::construct_at(out); return Place{word + 1, at.structural + 1};
        default: return Place{nullptr, 0};
    }
}

// Tries the quick digit reader first and leaves longer numbers and exponents to Decimal. The
// result goes into the open tree, straight into out when tree_ is null, or nowhere when out is
// null.
bool TapeBuilder::fractionNumber(std::uint32_t structural, JsonValue* out) {
    // Both the index and the offset it gives are checked before the text is touched.
    if (structural < tape_.structuralCount && tape_.structurals[structural] < tape_.input.size()) {
        const char* const end = tape_.input.data() + tape_.input.size();
        jsontree::Rep rep;
        if (plainDecimal(tape_.input.data() + tape_.structurals[structural], end, rep)) {
            if (out != nullptr && tree_ != nullptr) {
                TreeBuild::make(out, rep);
            } else if (out != nullptr) {
                jsontree::Nodes::make(out, rep);
            }
            return true;
        }
    }
    // exactNumber reads at the tape's own position, so that is set to this number first; build
    // stores the final position after a successful walk.
    tape_.structural = structural;
    Decimal number;
    if (!tape_.exactNumber(number)) return false;
    if (out == nullptr) return true;
    if (tree_ != nullptr) {
        tree_->number(out, number);
    } else {
        std::construct_at(out, number);
    }
    return true;
}

// The tree of a plain document through the DOM tape, or nothing when the on-demand reader must decide.
std::optional<JsonValue> readTreeFromTape(std::string_view bytes, const JsonReadOptions& options) {
    Lease<TreeWorkspace> lease(bytes.size());
    TreeWorkspace& workspace = *lease;
    if (!workspace.parse(lease, bytes, bytes.size(), options.maxDepth)) return std::nullopt;
    JsonValue result;
    // The tape borrows the parser's buffers, so the lease has to outlive it, as the order of these
    // declarations ensures.
    Tape tape(workspace.parser, bytes, options.maxDepth);
    // A failed walk gives no reason, just an empty result, and whatever was built is dropped with
    // it.
    if (!TapeBuilder(tape, workspace.levels).build(&result)) return std::nullopt;
    return result;
}

}  // namespace orbelan::platform::jsonread
