#include "platform/json/Coding.h"

#include "platform/json/ByteWord.h"
#include "platform/json/JsonInputAccess.h"
#include "platform/json/JsonTapeSwitch.h"
#include "platform/json/ScanInput.h"
#if ORBELAN_JSON_TAPE
#include "platform/json/TapeInput.h"
#endif

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

namespace orbelan::platform::json {

std::string CodingError::description() const {
    if (path.empty()) return message;
    return message + " at " + path;
}

namespace {

// The converted key in scratch, or key itself when nothing changes; scratch keeps its capacity, so
// decoding a document allocates for its keys at most once.
std::string_view convertKey(std::string_view key, std::string& scratch) {
    // Leading and trailing underscores stay; the first word stays as it is; every later word is
    // capitalised (first letter upper, the rest lower) and the underscores between words go.
    const std::size_t first = key.find_first_not_of('_');
    if (first == std::string_view::npos) return key;
    const std::size_t last = key.find_last_not_of('_');
    const std::string_view body = key.substr(first, last - first + 1);
    if (body.find('_') == std::string_view::npos) return key;
    scratch.assign(key.substr(0, first));
    std::size_t start = 0;
    bool firstWord = true;
    while (start <= body.size()) {
        std::size_t end = body.find('_', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view word = body.substr(start, end - start);
        if (!word.empty()) {
            if (firstWord) {
                scratch += word;
            } else {
                const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
                const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
                scratch.push_back(upper(word[0]));
                for (char c : word.substr(1)) scratch.push_back(lower(c));
            }
            firstWord = false;
        }
        start = end + 1;
    }
    scratch += key.substr(last + 1);
    return scratch;
}

}  // namespace

std::string convertFromSnakeCase(std::string_view key) {
    std::string scratch;
    return std::string(convertKey(key, scratch));
}

void CodingState::fail(CodingError::Kind kind, std::string message) {
    if (error) return;
    error = CodingError{kind, pathText(), std::move(message)};
}

void CodingState::stopReading() {
    unreadable = true;
    if (!error) error = CodingError{CodingError::Kind::dataCorrupted, pathText(), "unreadable document"};
}

std::string CodingState::pathText() const {
    std::vector<const detail::PathFrame*> frames;
    for (const detail::PathFrame* frame = path; frame != nullptr; frame = frame->parent) frames.push_back(frame);
    std::string out;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        const detail::PathFrame& frame = **it;
        if (frame.isIndex) {
            out += "[" + std::to_string(frame.index) + "]";
        } else {
            if (!out.empty()) out.push_back('.');
            out += frame.key;
        }
    }
    return out;
}

void mismatch(CodingState& state, JsonInput& in, JsonValue::Kind found, const char* expected) {
    state.fail(CodingError::Kind::typeMismatch,
               std::string("expected ") + expected + " but found " + JsonValue::describe(found));
    if (!in.skip()) state.stopReading();
}

void failKind(CodingState& state, const JsonValue& found, const char* expected) {
    state.fail(CodingError::Kind::typeMismatch,
               std::string("expected ") + expected + " but found " + JsonValue::describe(found.kind()));
}

namespace {

// What follows_ holds when no field is guessed; any other entry is the index of a field.
constexpr std::size_t kNoGuess = 0xFFFF;

}  // namespace

void FieldTable::add(std::string_view key, const void* base, const void* target, std::size_t modelSize,
                     void (*decode)(CodingState&, JsonInput&, void*, bool&), void (*reset)(void*), bool required,
                     detail::FieldShape shape) {
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(target) - reinterpret_cast<std::uintptr_t>(base);
    if (offset >= modelSize) sharable_ = false;
    if (ownKeys_) {
        keys_.push_back(std::make_unique<char[]>(key.size() + 1));
        std::memcpy(keys_.back().get(), key.data(), key.size());
        key = std::string_view(keys_.back().get(), key.size());
    }
    if (required) required_.push_back(fields_.size());
    const bool plain = std::all_of(key.begin(), key.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
    });
    fields_.push_back(detail::Field{key, offset, decode, reset, signatureOf(key), required, shape, plain});
}

void FieldTable::finish() {
    std::size_t size = 4;
    while (size < 2 * fields_.size()) size *= 2;
    slots_.assign(size, 0);
    std::vector<bool> serves(fields_.size(), false);
    for (std::size_t i = 0; i < fields_.size() && i < 0xFFFF; ++i) {
        std::size_t slot = slotOf(fields_[i].key, fields_[i].signature);
        while (slots_[slot] != 0) {
            if (fields_[slots_[slot] - 1].key == fields_[i].key) break;  // a key named twice: the first one serves
            slot = (slot + 1) & (size - 1);
        }
        if (slots_[slot] == 0) {
            slots_[slot] = static_cast<std::uint16_t>(i + 1);
            serves[i] = true;
        }
    }
    // Until a document shows otherwise, members are expected in the order of code(); a field that
    // serves no key is never guessed.
    const std::size_t count = fields_.size();
    follows_ = std::make_unique<std::atomic<std::uint16_t>[]>(count + 1);
    for (std::size_t i = 0; i <= count; ++i) {
        const std::size_t next = i == count ? 0 : i + 1;
        const bool guessable = next < count && next < kNoGuess && serves[next];
        follows_[i].store(static_cast<std::uint16_t>(guessable ? next : kNoGuess), std::memory_order_relaxed);
    }
}

std::size_t FieldTable::slotOf(std::string_view key, std::uint32_t signature) const {
    const std::uint32_t middle = key.empty() ? 0 : static_cast<unsigned char>(key[key.size() / 2]);
    return static_cast<std::size_t>(((signature ^ (middle << 8)) * 0x9E3779B1u) >> 8) & (slots_.size() - 1);
}

namespace {

// Forced inline: the compare is most of finding a field, and a call would cost about as much.
[[gnu::always_inline]] inline bool sameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && byteword::sameBytes(a.data(), b.data(), a.size());
}

}  // namespace

// The table's lookups, forced inline into readMembers, which asks them for every member: the guess nearly always
// holds, and a call per member costs about as much as checking it. FieldTable's find and guessAfter are the
// same, out of line, so that the library defines what its header declares.
struct FieldLookup {
    [[gnu::always_inline]] static const detail::Field* find(const FieldTable& table, std::string_view key,
                                                            std::size_t& last) {
        const std::size_t guess = table.follows_[last].load(std::memory_order_relaxed);
        if (guess != kNoGuess && sameKey(table.fields_[guess].key, key)) {
            last = guess;
            return &table.fields_[guess];
        }
        return table.probe(key, FieldTable::signatureOf(key), last);
    }

    [[gnu::always_inline]] static std::size_t guessAfter(const FieldTable& table, std::size_t last) {
        const std::size_t guess = table.follows_[last].load(std::memory_order_relaxed);
        return guess == kNoGuess ? table.fields_.size() : guess;
    }
};

const detail::Field* FieldTable::find(std::string_view key, std::size_t& last) const {
    return FieldLookup::find(*this, key, last);
}

std::size_t FieldTable::guessAfter(std::size_t last) const { return FieldLookup::guessAfter(*this, last); }

const detail::Field* FieldTable::probe(std::string_view key, std::uint32_t signature, std::size_t& last) const {
    std::atomic<std::uint16_t>& follower = follows_[last];
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = slotOf(key, signature);; slot = (slot + 1) & mask) {
        const std::uint16_t entry = slots_[slot];
        if (entry == 0) return nullptr;
        const detail::Field& field = fields_[entry - 1];
        if (field.signature == signature && sameKey(field.key, key)) {
            follower.store(static_cast<std::uint16_t>(entry - 1), std::memory_order_relaxed);
            last = entry - 1;
            return &field;
        }
    }
}

bool readTextList(JsonInput& in, std::vector<std::string>& out) {
#if ORBELAN_JSON_TAPE
    if (!JsonInputAccess::onTape(in)) return false;
    jsonread::TapeContext& context = JsonInputAccess::tapeContext(in);
    const jsonread::Tape& tape = context.tape;
    return jsonread::tapeScalars(
        context, JsonInputAccess::tapeIndex(in), '"', [&](std::size_t count) { out.reserve(count); },
        [&](std::size_t at) { out.emplace_back(tape.textAt(at)); });  // built at its size, in place
#else
    return false;
#endif
}

bool readWholeList(JsonInput& in, detail::InlineList<std::int64_t, 16>& out) {
#if ORBELAN_JSON_TAPE
    if (!JsonInputAccess::onTape(in)) return false;
    jsonread::TapeContext& context = JsonInputAccess::tapeContext(in);
    const jsonread::Tape& tape = context.tape;
    return jsonread::tapeScalars(
        context, JsonInputAccess::tapeIndex(in), 'l', [](std::size_t) {},
        [&](std::size_t at) {
            std::int64_t value = 0;
            std::memcpy(&value, &tape.words[at + 1], sizeof value);
            out.push_back(value);
        });
#else
    return false;
#endif
}

bool readTextMap(JsonInput& in, std::map<std::string, std::string>& out) {
#if ORBELAN_JSON_TAPE
    if (!JsonInputAccess::onTape(in)) return false;
    return jsonread::tapeTexts(JsonInputAccess::tapeContext(in), JsonInputAccess::tapeIndex(in),
                               [&](std::string_view key, std::string_view text) {
                                   // Built in the node; a later duplicate key replaces the earlier text.
                                   const std::size_t size = out.size();
                                   const auto it = out.emplace_hint(out.end(), key, text);
                                   if (out.size() == size) it->second = text;
                               });
#else
    return false;
#endif
}

bool Decoder::contains(std::string_view key, bool nonNull) {
    if (marks_ == nullptr) return false;
    for (std::size_t i = 0; i < table_->size(); ++i) {
        if ((*table_)[i].key == key && marks_[i].seen) return !nonNull || !marks_[i].wasNull;
    }
    return false;
}

namespace {

// A member's failure, under the index of its field.
using Failures = std::vector<std::pair<std::size_t, CodingError>>;

// A model's members are read by one loop (readMembers) over the object walk of the reader its input stands on,
// widened here for a model: keyIs(expected) reads the next key and its colon when it is the one expected (only
// where comparesKeys), read(field, target, mark) reads the member's value straight into a field of a common shape
// when the value has the kind the field expects, and input(member) binds member to the value, for a field's
// decoder or a skip. The steps of the tape and the text walks are forced inline: the loop runs them for every
// member, and a call would cost about as much as the step.

#if ORBELAN_JSON_TAPE
// The members of an object on the tape. A member's value is bound to an input only when a field's decoder or a
// skip reads it: binding learns the value's kind, which a read straight from the tape does not need.
class TapeMembers : public jsonread::TapeObject {
public:
    static constexpr bool comparesKeys = false;  // a key on the tape is read as cheaply as it is compared

    explicit TapeMembers(JsonInput& in)
        : TapeObject(JsonInputAccess::tapeContext(in), JsonInputAccess::tapeIndex(in)) {}

    [[gnu::always_inline]] bool keyIs(std::string_view) { return false; }
    // The field's decoder would read the value the same way.
    [[gnu::always_inline]] bool read(const detail::Field& field, void* target, detail::FieldMark& mark) {
        const std::size_t at = value();
        // Tested in the order the shapes are most common in, where a switch costs a jump through a table.
        if (field.shape == detail::FieldShape::optionalText) {
            if (tape_.typeAt(at) != '"') return false;
            static_cast<std::optional<std::string>*>(target)->emplace(tape_.textAt(at));
            mark.wasNull = false;
            return context_.step(1);
        }
        if (field.shape == detail::FieldShape::optionalInteger) {
            if (tape_.typeAt(at) != 'l') return false;
            std::int64_t value = 0;
            std::memcpy(&value, &tape_.words[at + 1], sizeof value);
            static_cast<std::optional<std::int64_t>*>(target)->emplace(value);
            mark.wasNull = false;
            return context_.step(2);
        }
        if (field.shape == detail::FieldShape::text) {
            if (tape_.typeAt(at) != '"') return false;
            static_cast<std::string*>(target)->assign(tape_.textAt(at));
            mark.wasNull = false;
            return context_.step(1);
        }
        if (field.shape == detail::FieldShape::number32) {
            if (!tape_.shortFloat(at, *static_cast<float*>(target))) return false;
            mark.wasNull = false;
            return context_.step(2);
        }
        if (field.shape == detail::FieldShape::integer) {
            if (tape_.typeAt(at) != 'l') return false;
            std::memcpy(target, &tape_.words[at + 1], sizeof(std::int64_t));
            mark.wasNull = false;
            return context_.step(2);
        }
        return false;
    }
    [[gnu::always_inline]] JsonInput& input(JsonInput& member) {
        JsonInputAccess::bind(member, context_, value());
        return member;
    }
};
#endif

// The members of an object in the text the scan reader walks. The key a walk expects next is compared where it
// lies in the text, instead of read as a text and then compared.
class ScanMembers : public jsonread::ScanObject {
public:
    static constexpr bool comparesKeys = true;

    explicit ScanMembers(JsonInput& in) : ScanObject(JsonInputAccess::scanReader(in), JsonInputAccess::scanStart(in)) {}

    // As key(), when the next key is expected, one that holds nothing a text escapes or checks.
    [[gnu::always_inline]] bool keyIs(std::string_view expected) {
        if (!reader_.keyIs(expected)) return false;
        value_ = reader_.at();
        return true;
    }
    // A value the reader cannot read is left to the field's decoder, which meets the reader's failure.
    [[gnu::always_inline]] bool read(const detail::Field& field, void* target, detail::FieldMark& mark) {
        // Tests, the most common shapes first, rather than a switch: for so few cases its jump costs more.
        const detail::FieldShape shape = field.shape;
        if (shape == detail::FieldShape::optionalText || shape == detail::FieldShape::text) {
            std::string_view text;
            if (reader_.byteAt(reader_.at()) != '"' || !reader_.text(text, jsonread::ScanReader::Keep::briefly))
                return false;
            if (shape == detail::FieldShape::text) {
                static_cast<std::string*>(target)->assign(text);
            } else {
                static_cast<std::optional<std::string>*>(target)->emplace(text);
            }
        } else if (shape == detail::FieldShape::optionalInteger) {
            std::int64_t value = 0;
            if (!reader_.shortInteger(value)) return false;
            static_cast<std::optional<std::int64_t>*>(target)->emplace(value);
        } else if (shape == detail::FieldShape::integer) {
            if (!reader_.shortInteger(*static_cast<std::int64_t*>(target))) return false;
        } else {
            return false;
        }
        mark.wasNull = false;
        return true;
    }
    [[gnu::always_inline]] JsonInput& input(JsonInput& member) {
        JsonInputAccess::bind(member, reader_, value_);
        return member;
    }
};

// The members of an object on the on-demand reader.
class OnDemandMembers : public jsonread::OnDemandObject {
public:
    static constexpr bool comparesKeys = false;

    explicit OnDemandMembers(JsonInput& in)
        : OnDemandObject(JsonInputAccess::context(in),
                         JsonInputAccess::with(in, [](auto& handle) { return jsonread::objectIterator(handle); })) {}

    bool keyIs(std::string_view) { return false; }
    bool read(const detail::Field&, void*, detail::FieldMark&) { return false; }
    JsonInput& input(JsonInput& member) {
        jsonread::ValueAccess value = this->value();
        JsonInputAccess::bind(member, context_, value);
        return member;
    }
    bool fail() { return false; }  // the step that failed set the reader's error
};

// The converted key is needed only to find its field, so every object may reuse the buffer.
thread_local std::string converted;

// Reads the members of the object in into the fields of table, keeping each member's failure in failures;
// false when the document is unreadable. One loop for every reader, made once for each: apart, the walks hand no
// address of their locals to a call, so they stay in registers across the calls of the fields' decoders.
template <class Members>
bool readMembers(detail::State& state, JsonInput& in, const FieldTable& table, void* base, detail::FieldMark* marks,
                 Failures& failures) {
    const bool snakeCase = state.keyDecoding == KeyDecoding::convertFromSnakeCase;
    std::size_t last = table.size();
    Members members(in);
    // Made once and bound to each member a field's decoder or a skip reads. Apart from members, whose state then
    // stays in registers across those calls, which are handed its address.
    JsonInput member = JsonInputAccess::make();
    // Inlined into the loop: a call per member costs about as much as its own work. Reads the member into field,
    // whose index is last.
    const auto decode = [&](const detail::Field& field) __attribute__((always_inline)) {
        const std::size_t index = last;
        void* target = field.target(base);
        if (marks[index].seen) {
            field.reset(target);
            // A later member under the key replaces what an earlier one failed.
            std::erase_if(failures, [&](const auto& failure) { return failure.first == index; });
        }
        marks[index].seen = true;
        if (members.read(field, target, marks[index])) return true;  // a value read so fails nothing
        detail::PathSegment segment(state, field.key);               // only a decoder's failure names the path
        field.decode(state, members.input(member), target, marks[index].wasNull);
        if (state.unreadable) return false;
        if (state.error) {
            failures.emplace_back(index, std::move(*state.error));
            state.error.reset();
        }
        return true;
    };
    if (!members.open()) return members.fail();
    while (members.more()) {
        const detail::Field* field = nullptr;
        if constexpr (Members::comparesKeys) {
            // A snake-case key is converted before it is compared, so it is always read.
            const std::size_t guess = snakeCase ? table.size() : FieldLookup::guessAfter(table, last);
            if (guess < table.size() && table[guess].plain && members.keyIs(table[guess].key)) {
                last = guess;
                field = &table[guess];
            }
        }
        if (field == nullptr) {
            std::string_view key;
            if (!members.key(key)) return members.fail();
            if (snakeCase) key = convertKey(key, converted);
            field = FieldLookup::find(table, key, last);  // moves last to the field's index
        }
        const bool read = field != nullptr ? decode(*field) : members.input(member).skip();
        if (!read || !members.next()) return members.fail();
    }
    return members.close();
}

}  // namespace

bool Decoder::readFields(detail::State& state, JsonInput& in, const FieldTable& table, void* base,
                         detail::FieldMark* marks, bool fresh) {
    // A member's failure waits until the object ends: a later member under the same key replaces it,
    // and of the failures left the one of the field that code() names first is reported.
    Failures failures;
#if ORBELAN_JSON_TAPE
    const bool read = JsonInputAccess::onTape(in) ? readMembers<TapeMembers>(state, in, table, base, marks, failures)
                      : JsonInputAccess::onScan(in)
                          ? readMembers<ScanMembers>(state, in, table, base, marks, failures)
                          : readMembers<OnDemandMembers>(state, in, table, base, marks, failures);
#else
    const bool read = JsonInputAccess::onScan(in)
                          ? readMembers<ScanMembers>(state, in, table, base, marks, failures)
                          : readMembers<OnDemandMembers>(state, in, table, base, marks, failures);
#endif
    if (!read || state.unreadable) {
        state.stopReading();
        return false;
    }
    const auto missing = [&](std::size_t i) {
        detail::PathSegment segment(state, table[i].key);
        failures.emplace_back(i, CodingError{CodingError::Kind::keyNotFound, state.pathText(), "missing required key"});
    };
    if (fresh && table.blankWhenFresh()) {
        // The optionals left out are absent already: only the required fields need a look.
        for (const std::size_t i : table.requiredFields()) {
            if (!marks[i].seen) missing(i);
        }
    } else {
        for (std::size_t i = 0, count = table.size(); i < count; ++i) {
            const detail::Field& field = table[i];
            if (marks[i].seen) continue;
            if (field.required) {
                missing(i);
            } else {
                field.reset(field.target(base));  // a missing optional reads as absent, whatever the model's default
            }
        }
    }
    if (!failures.empty()) {
        auto first = std::min_element(failures.begin(), failures.end(),
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
        state.error = std::move(first->second);
    }
    return true;
}

}  // namespace orbelan::platform::json
