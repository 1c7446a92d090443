/*
 * Runs expat over a document held in memory and turns its callbacks into delegate calls. parse()
 * creates one expat parser, gives its handlers a pointer to a Run on its own stack, and feeds the
 * whole input in a single call. A handler that meets a broken bound records a refusal in the Run
 * and stops expat; after that no further event reaches the delegate, and parse() reports the
 * refusal. Outcome and error stay in the XMLParser.
 */
#include "platform/xml/XMLParser.h"

// The library's own build settings come first: they say which parts of the interface it has (DTD support).
#include <expat_config.h>

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace orbelan::platform {

namespace {

// Entity expansion may make the text at most this many times larger than the input once it is past the
// threshold; documents without a DTD never come near it.
constexpr float kMaximumAmplification = 4.0f;
// In bytes, 65,536. A document of 20,000 bytes that has grown to 90,000 is past it at 4.5 times
// and fails; one of 10,000 bytes grown to 60,000 is 6 times larger but still below it.
constexpr unsigned long long kAmplificationThreshold = 64 * 1024;

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

// Names sit at even positions, so stepping by two never mistakes a value for a name: in id="7"
// type="id", a search for "id" compares "id" and "type" only.
std::optional<std::string_view> XMLAttributes::value(std::string_view name) const {
    if (!pairs_) return std::nullopt;
    for (const char** at = pairs_; at[0]; at += 2) {
        if (name == at[0]) return std::string_view(at[1]);
    }
    return std::nullopt;
}

std::size_t XMLAttributes::size() const {
    std::size_t count = 0;
    if (pairs_) {
        for (const char** at = pairs_; at[0]; at += 2) ++count;
    }
    return count;
}

// Iterators compare by address, so this must walk to the terminating null, where ++ lands after
// the last pair. A null list gives a null end, equal to begin().
XMLAttributes::Iterator XMLAttributes::end() const {
    if (!pairs_) return Iterator(pairs_);
    const char** at = pairs_;
    while (at[0]) at += 2;
    return Iterator(at);
}

// One run of expat over the document: what the callbacks need besides the parser itself.
struct XMLParser::Run {
    XMLParser& owner;
    XML_Parser expat = nullptr;
    std::size_t depth = 0;
    bool inCDATA = false;
    // Collects one section's text, which expat may hand over in several pieces.
    std::string cdata;
    // Set when a callback stopped the run; expat's own error is then replaced by this one.
    std::optional<XMLParseError> refusal;

    // Reads the owner's delegate anew for each event, so a setDelegate() call made inside one
    // event takes effect at the next.
    XMLParserDelegate* delegate() const { return refusal ? nullptr : owner.delegate_; }

    // Keeps the first reason only. Expat counts columns from 0, hence the + 1. XML_FALSE makes the
    // stop final, yet expat may still make a few callbacks afterwards, which is why the handlers
    // test refusal first.
    void refuse(XMLParseError::Reason reason, std::string message) {
        if (refusal) return;
        refusal = XMLParseError{reason, std::move(message), XML_GetCurrentLineNumber(expat),
                                XML_GetCurrentColumnNumber(expat) + 1};
        XML_StopParser(expat, XML_FALSE);
    }

    static void onStart(void* context, const XML_Char* name, const XML_Char** attributes) {
        auto& run = *static_cast<Run*>(context);
        if (run.refusal) return;
        // The bound itself is allowed: with 512, the 512th open element passes and the 513th is
        // refused.
        if (++run.depth > run.owner.options_.maximumDepth) {
            run.refuse(XMLParseError::Reason::nestingTooDeep, "The document's elements are nested too deeply.");
            return;
        }
        if (auto* delegate = run.delegate()) {
            delegate->didStartElement(run.owner, name, XMLAttributes(attributes));
        }
    }

    static void onEnd(void* context, const XML_Char* name) {
        auto& run = *static_cast<Run*>(context);
        if (run.refusal) return;
        --run.depth;
        if (auto* delegate = run.delegate()) delegate->didEndElement(run.owner, name);
    }

    static void onCharacters(void* context, const XML_Char* text, int length) {
        auto& run = *static_cast<Run*>(context);
        if (run.refusal) return;
        if (run.inCDATA) {
            run.cdata.append(text, static_cast<std::size_t>(length));
        } else if (auto* delegate = run.delegate()) {
            delegate->foundCharacters(run.owner, std::string_view(text, static_cast<std::size_t>(length)));
        }
    }

    static void onStartCDATA(void* context) {
        auto& run = *static_cast<Run*>(context);
        run.inCDATA = true;
        run.cdata.clear();
    }

    static void onEndCDATA(void* context) {
        auto& run = *static_cast<Run*>(context);
        run.inCDATA = false;
        if (run.refusal) return;
        if (auto* delegate = run.delegate()) delegate->foundCDATA(run.owner, run.cdata);
    }

    // Expat calls this before it parses the subset, so the refusal comes ahead of the declarations
    // in it.
    static void onStartDoctype(void* context, const XML_Char*, const XML_Char*, const XML_Char*,
                               int hasInternalSubset) {
        if (!hasInternalSubset) return;  // an external DTD alone is never loaded
        static_cast<Run*>(context)->refuse(XMLParseError::Reason::internalSubsetRefused,
                                           "Documents that declare an internal DTD subset are not read.");
    }
};

bool XMLParser::parse() {
    if (outcome_) return *outcome_;
    // Stores the error and outcome before telling the delegate, so parserError() already answers
    // inside parseErrorOccurred().
    auto fail = [this](XMLParseError error) {
        error_ = std::move(error);
        outcome_ = false;
        if (delegate_) delegate_->parseErrorOccurred(*this, *error_);
        return false;
    };

    // XML_Parse takes its length as an int; the INT_MAX cap keeps the cast below in range whatever
    // the options say.
    const std::size_t limit = std::min<std::size_t>(options_.maximumDocumentSize, INT_MAX);
    if (bytes_.size() > limit) {
        return fail({XMLParseError::Reason::documentTooLarge,
                     "The document is larger than " + std::to_string(limit) + " bytes.", 0, 0});
    }

    std::unique_ptr<XML_ParserStruct, ParserDeleter> expat(XML_ParserCreate(nullptr));
    if (!expat) return fail({XMLParseError::Reason::malformed, "No XML reader could be made.", 0, 0});
    Run run{*this, expat.get(), 0, false, {}, std::nullopt};
    XML_SetUserData(run.expat, &run);
    XML_SetParamEntityParsing(run.expat, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(run.expat, kMaximumAmplification);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(run.expat, kAmplificationThreshold);
    XML_SetElementHandler(run.expat, &Run::onStart, &Run::onEnd);
    XML_SetCharacterDataHandler(run.expat, &Run::onCharacters);
    XML_SetCdataSectionHandler(run.expat, &Run::onStartCDATA, &Run::onEndCDATA);
    XML_SetStartDoctypeDeclHandler(run.expat, &Run::onStartDoctype);

    // XML_TRUE marks this as the last piece, so empty or truncated input fails instead of waiting
    // for more.
    const auto status = XML_Parse(run.expat, bytes_.data(), static_cast<int>(bytes_.size()), XML_TRUE);
    // Must come before the status check: a stopped run also ends with an error status and would be
    // reported as malformed.
    if (run.refusal) return fail(std::move(*run.refusal));
    if (status != XML_STATUS_OK) {
        const XML_Error code = XML_GetErrorCode(run.expat);
        const auto reason = code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH ? XMLParseError::Reason::entityAmplification
                                                                         : XMLParseError::Reason::malformed;
        const char* text = XML_ErrorString(code);
        return fail({reason, text ? text : "The document is not well-formed XML.", XML_GetCurrentLineNumber(run.expat),
                     XML_GetCurrentColumnNumber(run.expat) + 1});
    }
    outcome_ = true;
    return true;
}

}  // namespace orbelan::platform
