#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Expected.h"
#include "platform/Export.h"
#include "platform/FunctionRef.h"
#include "platform/json/JsonValue.h"

namespace orbelan::platform {

/// Why a document could not be read.
struct ORBELAN_EXPORT JsonReadError {
    std::string message;
};

/// Limits and shape rules for reading a document.
struct ORBELAN_EXPORT JsonReadOptions {
    /// Deepest nesting of arrays and objects accepted.
    std::size_t maxDepth = 512;
    /// Largest document accepted, in bytes.
    std::size_t maxBytes = 64 * 1024 * 1024;
    /// Accept a bare text, number, Boolean or null at the top level.
    bool allowFragments = false;
    /// Largest document, in bytes, that a read which may start again (see readJsonDocument with restart)
    /// takes from simdjson's DOM tape: faster, but the tape and its index take several times the
    /// document's size, where a walk of the text (below) takes next to nothing.
    std::size_t tapeLimit = 256 * 1024;
    /// Largest document, in bytes, over tapeLimit that such a read first walks as text, without simdjson's
    /// index (which takes several times the document's size): larger ones go to the on-demand reader.
    std::size_t scanLimit = std::numeric_limits<std::size_t>::max();
};

/// Reads one JSON document: UTF-8 validated, numbers kept exactly as decimals, nesting bounded.
ORBELAN_EXPORT Expected<JsonValue, JsonReadError> readJson(std::string_view bytes, const JsonReadOptions& options = {});

/// One value of a document read straight from the parser, without building a tree first: what model
/// decoding reads. Each value is read once, in document order: take it with one of the reads below,
/// or skip it. Every read also checks what it passes over (grammar, numbers within the decimal range,
/// nesting), so a document that readJson refuses is refused here too. A read that meets such a fault
/// gives false and the whole read fails; texts and keys stay valid until the whole read ends.
class ORBELAN_EXPORT JsonInput {
public:
    using Kind = JsonValue::Kind;

    /// The kind of the value.
    bool kind(Kind& out) {
        if (!known_) return unknownKind(out);
        out = kind_;
        return true;
    }
    /// Takes a Boolean.
    bool readBool(bool& out);
    /// Takes a number, exactly.
    bool readNumber(Decimal& out);
    /// Takes a number as a whole signed 64-bit integer; when it is not one, whole is false and exact
    /// holds the number.
    bool readInteger(std::int64_t& out, bool& whole, Decimal& exact);
    /// Takes a text.
    bool readString(std::string_view& out);
    /// Takes an object, calling visit for each member in document order; visit gives false to stop
    /// (after a fault it met).
    bool readObject(FunctionRef<bool(std::string_view key, JsonInput& member)> visit);
    /// Takes an array, calling visit for each element in order.
    bool readArray(FunctionRef<bool(JsonInput& element)> visit);
    /// How many elements the array holds, when the reader knows it before reading them.
    std::optional<std::size_t> knownSize();
    /// Takes the value as a tree.
    bool readTree(JsonValue& out);
    /// Passes over the value, checking it.
    bool skip();

    JsonInput(const JsonInput&) = delete;
    JsonInput& operator=(const JsonInput&) = delete;

private:
    friend struct JsonInputAccess;
    JsonInput() = default;
    bool unknownKind(Kind& out);

    enum class Source : unsigned char { value, document, tape, scan };

    void* context_ = nullptr;
    Source source_ = Source::value;
    // The kind is learnt from the value's first byte when the input is made, so asking is free.
    bool known_ = false;
    Kind kind_ = Kind::null;
    alignas(8) unsigned char handle_[32];
};

/// Reads one document and hands its top-level value to visit. Gives the reading error when the
/// document is unreadable (checked to its end, whatever visit took), or nothing.
ORBELAN_EXPORT std::optional<JsonReadError> readJsonDocument(std::string_view bytes, const JsonReadOptions& options,
                                                             FunctionRef<void(JsonInput& root)> visit);

/// Bytes that must be readable after a document for it to be read where it lies.
inline constexpr std::size_t kJsonReadPadding = 64;

/// As above, for bytes of which `readable` bytes from the first may be read (a string's capacity, say):
/// when that leaves kJsonReadPadding after the document, it is read where it lies instead of from a
/// padded copy. What the padding holds does not matter.
ORBELAN_EXPORT std::optional<JsonReadError> readJsonDocument(std::string_view bytes, std::size_t readable,
                                                             const JsonReadOptions& options,
                                                             FunctionRef<void(JsonInput& root)> visit);

/// As above, first from simdjson's DOM tape for a document of up to options.tapeLimit bytes, or by walking
/// the text of a larger one of up to options.scanLimit bytes. When that read meets anything it does not
/// take exactly as the on-demand reader does (a fault of the document, say), restart is called and visit
/// runs again from the start on the on-demand reader, so the values visit sees and the error given are
/// the same either way.
ORBELAN_EXPORT std::optional<JsonReadError> readJsonDocument(std::string_view bytes, std::size_t readable,
                                                             const JsonReadOptions& options,
                                                             FunctionRef<void(JsonInput& root)> visit,
                                                             FunctionRef<void()> restart);

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
