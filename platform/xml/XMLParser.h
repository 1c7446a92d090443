#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Export.h"

namespace orbelan::platform {

class XMLParser;

/// The attributes of one start tag, in document order, as views valid only during the start-element call.
class ORBELAN_EXPORT XMLAttributes {
public:
    /// One attribute: its name as written and its value with references resolved.
    using Attribute = std::pair<std::string_view, std::string_view>;

    /// Attributes over a null-terminated list of alternating names and values, as the reader produces it.
    explicit XMLAttributes(const char** pairs) : pairs_(pairs) {}

    /// The value of the attribute with exactly this name, if the tag has it.
    std::optional<std::string_view> value(std::string_view name) const;
    /// Whether the tag has no attribute.
    bool empty() const { return pairs_ == nullptr || pairs_[0] == nullptr; }
    /// The number of attributes.
    std::size_t size() const;

    /// Walks the attributes in document order.
    class Iterator {
    public:
        explicit Iterator(const char** at) : at_(at) {}
        Attribute operator*() const { return {at_[0], at_[1]}; }
        Iterator& operator++() {
            at_ += 2;
            return *this;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

    private:
        const char** at_;
    };
    /// The first attribute.
    Iterator begin() const { return Iterator(pairs_); }
    /// Past the last attribute.
    Iterator end() const;

private:
    const char** pairs_;
};

/// Why a document could not be read.
struct XMLParseError {
    /// What went wrong.
    enum class Reason {
        /// Not well-formed XML, empty input or an unsupported encoding.
        malformed,
        /// Larger than the reader's maximum document size.
        documentTooLarge,
        /// Elements nested deeper than the reader allows.
        nestingTooDeep,
        /// A document type declaration with an internal subset (entity declarations are never read).
        internalSubsetRefused,
        /// Entity expansion grew far beyond the input.
        entityAmplification,
    };

    Reason reason = Reason::malformed;
    /// A sentence saying what went wrong.
    std::string message;
    /// Where it went wrong, counted from 1; 0 when the document was refused before reading.
    std::size_t line = 0;
    std::size_t column = 0;
};

/// Receives the events of a document, in order, on the thread that runs XMLParser::parse(). Every method
/// does nothing by default.
class XMLParserDelegate {
public:
    virtual ~XMLParserDelegate() = default;
    /// An element starts; the name is raw (a prefix such as "vmap:" stays part of it).
    virtual void didStartElement([[maybe_unused]] XMLParser& parser, [[maybe_unused]] std::string_view name,
                                 [[maybe_unused]] const XMLAttributes& attributes) {}
    /// An element ends.
    virtual void didEndElement([[maybe_unused]] XMLParser& parser, [[maybe_unused]] std::string_view name) {}
    /// A run of text outside CDATA sections; one text may arrive in several runs.
    virtual void foundCharacters([[maybe_unused]] XMLParser& parser, [[maybe_unused]] std::string_view characters) {}
    /// The whole content of one CDATA section, as one block of UTF-8.
    virtual void foundCDATA([[maybe_unused]] XMLParser& parser, [[maybe_unused]] std::string_view block) {}
    /// The run failed; no further event follows.
    virtual void parseErrorOccurred([[maybe_unused]] XMLParser& parser, [[maybe_unused]] const XMLParseError& error) {}
};

/// An event-driven reader of one XML document held in memory, safe with hostile input: it never loads
/// anything from outside the document (no external entities, no external DTD, no parameter entities),
/// refuses a DOCTYPE with an internal subset, keeps entity amplification tight, and bounds the document's
/// size and nesting. Names reach the delegate as written: there is no namespace processing.
class ORBELAN_EXPORT XMLParser {
public:
    /// Bounds of one run.
    struct Options {
        /// Larger documents fail as documentTooLarge without being read.
        std::size_t maximumDocumentSize = 2 * 1024 * 1024;
        /// Deeper nesting fails as nestingTooDeep.
        std::size_t maximumDepth = 512;
    };

    /// A reader over bytes, which must stay alive and unchanged until parse() returns.
    explicit XMLParser(std::string_view bytes) : XMLParser(bytes, Options{}) {}
    /// A reader over bytes with the given bounds.
    XMLParser(std::string_view bytes, Options options) : bytes_(bytes), options_(options) {}
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    /// The object that receives the next events; may be changed at any time, also from inside an event,
    /// which hands the rest of the document to another delegate. Not owned; nullptr drops the events.
    void setDelegate(XMLParserDelegate* delegate) { delegate_ = delegate; }
    /// The object that receives the next events.
    XMLParserDelegate* delegate() const { return delegate_; }

    /// Reads the whole document, delivering its events; true when it was read to its end without error.
    /// A reader runs once; later calls return the first run's outcome.
    bool parse();
    /// Why the run failed, when it did.
    const std::optional<XMLParseError>& parserError() const { return error_; }

    /// Shared with the expat callbacks; defined in the source file.
    struct Run;

private:
    std::string_view bytes_;
    Options options_;
    XMLParserDelegate* delegate_ = nullptr;
    std::optional<bool> outcome_;
    std::optional<XMLParseError> error_;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
