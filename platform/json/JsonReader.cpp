/*
 * Reads JSON text through whichever of three readers suits the document, and turns a fault into a
 * message. The JsonInput methods look at which source an input was bound to and pass the call to
 * the tape, the scan reader or simdjson's on-demand reader. On the on-demand path a fault is
 * recorded once in the shared Context, and readJsonDocument looks there after the visitor returns.
 * The entry points at the end pick the reader: a quick first read where the size allows, then the
 * on-demand read, which checks the document to its end and gives the error text.
 */
#include "platform/json/JsonReader.h"

#include <simdjson.h>

#include <algorithm>
#include <string>
#include <type_traits>

#include "platform/json/JsonInputAccess.h"
#include "platform/json/JsonReadContext.h"
#include "platform/json/JsonTapeSwitch.h"
#include "platform/json/OnDemandReader.h"
#include "platform/json/ScanInput.h"
#if ORBELAN_JSON_TAPE
#include "platform/json/TapeBuilder.h"
#include "platform/json/TapeInput.h"
#endif

namespace orbelan::platform {

// The readers behind JsonInput live in the internal headers above.
using namespace jsonread;

namespace {

std::string describe(simdjson::error_code error, const Context& context) {
    switch (error) {
        case simdjson::DEPTH_ERROR: return "document nested too deeply";
        case simdjson::UTF8_ERROR: return "invalid UTF-8";
        // integerOfText leaves Decimal's reason in numberError; it is empty when the fault was
        // recorded without one, and the general wording is used then.
        case simdjson::NUMBER_ERROR: return context.numberError.empty() ? "invalid number" : context.numberError;
        case simdjson::TRAILING_CONTENT: return "unexpected content after the document";
        case simdjson::UNCLOSED_STRING: return "unterminated text";
        // simdjson's own words ("Problem while parsing a string") do not say what is wrong.
        case simdjson::STRING_ERROR:
            return "invalid escape in a text (an unknown escape, \\u without four hex digits, or a lone UTF-16 "
                   "surrogate, which UTF-8 cannot hold)";
        case simdjson::INCOMPLETE_ARRAY_OR_OBJECT: return "truncated document";
        case simdjson::EMPTY: return "empty document";
        default: return std::string("malformed JSON: ") + simdjson::error_message(error);
    }
}

}  // namespace

bool JsonInput::unknownKind(Kind& out) {
#if ORBELAN_JSON_TAPE
    if (JsonInputAccess::onTape(*this)) return JsonInputAccess::tapeContext(*this).fail();
#endif
    // Binding has already judged the value by its first byte. The tape and the scan reader have
    // nothing further to ask, so an unknown kind is a fault there; only the on-demand handle can
    // still be asked for its type.
    if (JsonInputAccess::onScan(*this)) return JsonInputAccess::scanReader(*this).fail();
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) { return typeOf(context, handle, out); });
}

bool JsonInput::readBool(bool& out) {
#if ORBELAN_JSON_TAPE
    // The source must be tested before context_ is used: the same pointer stands for a
    // TapeContext, a ScanReader or a Context, and the cast for the wrong one would read a
    // different type's memory. The other methods keep the same order, with the on-demand reader as
    // what remains.
    if (JsonInputAccess::onTape(*this)) {
        return tapeBool(JsonInputAccess::tapeContext(*this), JsonInputAccess::tapeIndex(*this), out);
    }
#endif
    if (JsonInputAccess::onScan(*this)) {
        return scanBool(JsonInputAccess::scanReader(*this), JsonInputAccess::scanStart(*this), out);
    }
    Context& context = JsonInputAccess::context(*this);
    // The lambda is generic because the handle is either a value or the document itself: a
    // top-level text, number, boolean or null is read from the document.
    return JsonInputAccess::with(*this, [&](auto& handle) { return readBoolean(context, handle, out); });
}

bool JsonInput::readNumber(Decimal& out) {
#if ORBELAN_JSON_TAPE
    if (JsonInputAccess::onTape(*this)) {
        return tapeNumber(JsonInputAccess::tapeContext(*this), JsonInputAccess::tapeIndex(*this), out);
    }
#endif
    if (JsonInputAccess::onScan(*this)) {
        return scanNumber(JsonInputAccess::scanReader(*this), JsonInputAccess::scanStart(*this), out);
    }
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) { return readDecimal(context, handle, out); });
}

// Sets whole and then just one of the two results: out for a whole number in the signed 64-bit
// range, exact otherwise. So 12 and 1e2 give out = 12 and out = 100, while 1.5 and
// 18446744073709551615 leave out alone and fill exact.
bool JsonInput::readInteger(std::int64_t& out, bool& whole, Decimal& exact) {
#if ORBELAN_JSON_TAPE
    if (JsonInputAccess::onTape(*this)) {
        return tapeInteger(JsonInputAccess::tapeContext(*this), JsonInputAccess::tapeIndex(*this), out, whole, exact);
    }
#endif
    if (JsonInputAccess::onScan(*this)) {
        return scanInteger(JsonInputAccess::scanReader(*this), JsonInputAccess::scanStart(*this), out, whole, exact);
    }
    Context& context = JsonInputAccess::context(*this);
    std::string_view token;
    if (!JsonInputAccess::with(*this, [&](auto& handle) { return numberToken(context, handle, token); })) return false;
    // The reason goes into numberError before the fault is recorded, so that describe finds both.
    // An earlier fault stays the one reported, since fail keeps the first.
    if (!integerOfText(token, out, whole, exact, context.numberError)) return context.fail(simdjson::NUMBER_ERROR);
    return true;
}

bool JsonInput::readString(std::string_view& out) {
#if ORBELAN_JSON_TAPE
    if (JsonInputAccess::onTape(*this)) {
        return tapeString(JsonInputAccess::tapeContext(*this), JsonInputAccess::tapeIndex(*this), out);
    }
#endif
    if (JsonInputAccess::onScan(*this)) {
        return scanString(JsonInputAccess::scanReader(*this), JsonInputAccess::scanStart(*this), out);
    }
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) { return readText(context, handle, out); });
}

bool JsonInput::readObject(FunctionRef<bool(std::string_view key, JsonInput& member)> visit) {
#if ORBELAN_JSON_TAPE
    if (JsonInputAccess::onTape(*this)) {
        TapeContext& context = JsonInputAccess::tapeContext(*this);
        JsonInput member = JsonInputAccess::make();  // made once and bound to each member: making one zero-fills it
        return tapeObject(context, JsonInputAccess::tapeIndex(*this), [&](std::string_view key, std::size_t start) {
            // Each key rebinds the same object, so a visitor that kept a reference to its member
            // would find it standing for a later value.
            JsonInputAccess::bind(member, context, start);
            return visit(key, member);
        });
    }
#endif
    if (JsonInputAccess::onScan(*this)) {
        return scanObject(JsonInputAccess::scanReader(*this), JsonInputAccess::scanStart(*this), visit);
    }
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) {
        // The branch is chosen at compile time because the member walk takes a value, not a
        // document. readJsonDocument binds an object or array root as a value, so a document
        // handle here stands for a scalar.
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(handle)>, od::document>) {
            return context.fail(simdjson::INCORRECT_TYPE);  // the top level of a fragment is no object
        } else {
            return eachMember(context, handle, [&](std::string_view key, od::value& value) {
                JsonInput member = JsonInputAccess::make();
                JsonInputAccess::bind(member, context, value);
                // A fault recorded while the member was read ends the walk even if the visitor
                // overlooked it and returned true.
                return visit(key, member) && context.error == simdjson::SUCCESS;
            });
        }
    });
}

bool JsonInput::readArray(FunctionRef<bool(JsonInput& element)> visit) {
#if ORBELAN_JSON_TAPE
    if (JsonInputAccess::onTape(*this)) {
        return tapeArray(JsonInputAccess::tapeContext(*this), JsonInputAccess::tapeIndex(*this), visit);
    }
#endif
    if (JsonInputAccess::onScan(*this)) {
        return scanArray(JsonInputAccess::scanReader(*this), JsonInputAccess::scanStart(*this), visit);
    }
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) {
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(handle)>, od::document>) {
            return context.fail(simdjson::INCORRECT_TYPE);
        } else {
            return eachElement(context, handle, [&](od::value& value) {
                JsonInput element = JsonInputAccess::make();
                JsonInputAccess::bind(element, context, value);
                return visit(element) && context.error == simdjson::SUCCESS;
            });
        }
    });
}

// Gives the element count only for an array on the tape, where it can be looked up without a walk.
// No result means that the size is unknown, not that the array is empty, so a caller may use it to
// reserve room but not to decide whether there are elements.
std::optional<std::size_t> JsonInput::knownSize() {
#if ORBELAN_JSON_TAPE
    if (!JsonInputAccess::onTape(*this)) return std::nullopt;
    const Tape& tape = JsonInputAccess::tapeContext(*this).tape;
    const std::size_t at = JsonInputAccess::tapeIndex(*this);
    if (tape.typeAt(at) != '[') return std::nullopt;
    return tape.countAt(at);
#else
    return std::nullopt;
#endif
}

bool JsonInput::readTree(JsonValue& out) {
    // The old content is dropped first, so it is gone even when the read then fails, and the
    // builders get a null to fill in place.
    out = JsonValue();
#if ORBELAN_JSON_TAPE
    if (JsonInputAccess::onTape(*this)) {
        return tapeTree(JsonInputAccess::tapeContext(*this), JsonInputAccess::tapeIndex(*this), &out);
    }
#endif
    if (JsonInputAccess::onScan(*this)) {
        return scanTree(JsonInputAccess::scanReader(*this), JsonInputAccess::scanStart(*this), &out);
    }
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) { return build(context, handle, &out); });
}

// Runs the same builders as readTree with no place to put the result: the value is passed over and
// nothing is kept.
bool JsonInput::skip() {
#if ORBELAN_JSON_TAPE
    if (JsonInputAccess::onTape(*this)) {
        return tapeTree(JsonInputAccess::tapeContext(*this), JsonInputAccess::tapeIndex(*this), nullptr);
    }
#endif
    if (JsonInputAccess::onScan(*this)) {
        return scanTree(JsonInputAccess::scanReader(*this), JsonInputAccess::scanStart(*this), nullptr);
    }
    Context& context = JsonInputAccess::context(*this);
    return JsonInputAccess::with(*this, [&](auto& handle) { return build(context, handle, nullptr); });
}

std::optional<JsonReadError> readJsonDocument(std::string_view bytes, const JsonReadOptions& options,
                                              FunctionRef<void(JsonInput& root)> visit) {
    // Giving the size itself as the readable length says that nothing past the text may be
    // touched, so the text is copied into a padded buffer.
    return readJsonDocument(bytes, bytes.size(), options, visit);
}

std::optional<JsonReadError> readJsonDocument(std::string_view bytes, std::size_t readable,
                                              const JsonReadOptions& options,
                                              FunctionRef<void(JsonInput& root)> visit) {
    static_assert(kJsonReadPadding >= simdjson::SIMDJSON_PADDING);
    const auto failure = [](std::string message) {
        return std::optional<JsonReadError>(JsonReadError{std::move(message)});
    };
    // Checked before the lease and the copy, so an oversized input costs no memory.
    if (bytes.size() > options.maxBytes) return failure("document too large");
    // Held until the function returns, because the parser, the buffer and the scratch stacks are
    // in use while visit runs. A read started from inside visit finds the shared workspace taken
    // and gets its own.
    Lease<Workspace> lease(bytes.size());
    Workspace& workspace = *lease;
    // simdjson needs padding after the input: a caller's buffer that has it is read in place, any other
    // is copied once.
    const char* text = bytes.data();
    std::size_t padded = readable;
    // The first test protects the unsigned subtraction: with readable 90 and size 100 the
    // difference would wrap to a huge number and the buffer would pass for padded.
    if (readable < bytes.size() || readable - bytes.size() < kJsonReadPadding) {
        copyPadded(workspace, bytes);
        text = workspace.buffer.data();
        padded = workspace.buffer.size();
    }
    if (!sizeParser(lease, bytes.size(), options.maxDepth + 2)) return failure("document too large");
    od::parser& parser = workspace.parser;

    Context context;
    context.maxDepth = options.maxDepth;
    context.input = bytes;
    context.values = &workspace.values;
    context.members = &workspace.members;

    od::document document;
    // The whole text is indexed here before a value is read, so an empty input or invalid UTF-8
    // fails before visit has run. Faults inside values show up only as they are reached, so visit
    // may already have taken data from a document that is then refused.
    if (auto error = parser.iterate(text, bytes.size(), padded).get(document)) {
        return failure(describe(error, context));
    }
    od::json_type type;
    if (auto error = document.type().get(type)) return failure(describe(error, context));
    // Whatever visit took, the document is checked to its end: a root it left unread is read here, unkept.
    if (type == od::json_type::object || type == od::json_type::array) {
        od::value root;
        if (auto error = document.get_value().get(root)) return failure(describe(error, context));
        JsonInput input = JsonInputAccess::make();
        JsonInputAccess::bind(input, context, root);
        visit(input);
        // The input got a copy of root, but both share the parser's position, so root still knows
        // where the value began and how far visit came. After a fault that position means nothing,
        // and the rest is left alone.
        if (context.error == simdjson::SUCCESS) passOverUnread(context, ValueAccess::iteratorOf(root));
    } else {
        if (!options.allowFragments) return failure("top level must be an object or an array");
        const char* start = nullptr;
        // Remembered so that a visitor that read nothing can be told from one that read the value:
        // the position is then unchanged.
        if (document.current_location().get(start) != simdjson::SUCCESS) start = nullptr;
        JsonInput input = JsonInputAccess::make();
        JsonInputAccess::bind(input, context, document);
        visit(input);
        const char* at = nullptr;
        // A number or null read from the whole input need not move the document's position, so
        // rootReadAsText has to be tested as well, or the value would be read a second time.
        if (context.error == simdjson::SUCCESS && !context.rootReadAsText &&
            document.current_location().get(at) == simdjson::SUCCESS && at == start) {
            build(context, document, nullptr);
        }
    }
    // visit returns nothing, so a fault met during it is known only from the context.
    if (context.error != simdjson::SUCCESS) return failure(describe(context.error, context));
    // Such a root was read against the whole input, and the position may still stand before it;
    // the check below would then take the value itself for trailing content.
    if (context.rootReadAsText) return std::nullopt;
    // Only the end of the input may follow the document.
    const char* rest = nullptr;
    // At the end of the input simdjson gives an error instead of a location, so success means
    // something is left, as the 2 in "[1] 2".
    if (document.current_location().get(rest) == simdjson::SUCCESS) {
        return failure("unexpected content after the document");
    }
    return std::nullopt;
}

std::optional<JsonReadError> readJsonDocument(std::string_view bytes, std::size_t readable,
                                              const JsonReadOptions& options, FunctionRef<void(JsonInput& root)> visit,
                                              FunctionRef<void()> restart) {
    // A first read has no outcome for a faulty document; error texts come from the on-demand read
    // at the end. An input over maxBytes skips the first read and is refused there too.
    FirstRead first = FirstRead::declined;
#if ORBELAN_JSON_TAPE
    // The tape goes first where both limits allow it. With a tapeLimit of 1000 and a scanLimit of
    // 5000, 800 bytes go to the tape, 3000 to the scan reader and 9000 straight to the on-demand
    // reader.
    if (bytes.size() <= options.maxBytes && bytes.size() <= options.tapeLimit) {
        first = readFromTape(bytes, readable, options, visit);
    } else if (bytes.size() <= options.maxBytes && bytes.size() <= options.scanLimit) {
        first = readFromScan(bytes, options, visit);
    }
#else
    // Without the tape, a document the tape would have taken is walked as text first.
    if (bytes.size() <= options.maxBytes && bytes.size() <= std::max(options.tapeLimit, options.scanLimit)) {
        first = readFromScan(bytes, options, visit);
    }
#endif
    switch (first) {
        case FirstRead::done: return std::nullopt;
        // visit has already run here and will run again from the start, so restart must clear
        // whatever the caller gathered, or it would be there twice.
        case FirstRead::redo: restart(); break;
        case FirstRead::declined: break;
    }
    return readJsonDocument(bytes, readable, options, visit);
}

Expected<JsonValue, JsonReadError> readJson(std::string_view bytes, const JsonReadOptions& options) {
#if ORBELAN_JSON_TAPE
    if (bytes.size() <= options.maxBytes) {
        // No tree is not yet an error: the text is then read again below, and that read either
        // succeeds or supplies the message.
        if (auto tree = readTreeFromTape(bytes, options)) return std::move(*tree);
    }
#endif
    JsonValue result;
    // The result of readTree can be ignored, because a fault stays in the context and comes back
    // as error; a partly built tree is then dropped with result.
    auto error = readJsonDocument(bytes, options, [&](JsonInput& root) { root.readTree(result); });
    if (error) return Unexpected(std::move(*error));
    return result;
}

}  // namespace orbelan::platform
