/*
 * Builds VMAP errors and the text a host can print for them. The text starts from a fixed sentence
 * for the case, into which any details are inserted.
 */
#include "orbelan/VAST/VMAPError.h"

#include <utility>

namespace orbelan {
namespace {

std::string vmapCaseText(const VMAPError& error) {
    switch (error.kind()) {
        case VMAPError::invalidXMLDocument:
            return "invalidXMLDocument: the XML reader reported an error in a document it read to its end";
        case VMAPError::invalidVMAPDocument:
            return "invalidVMAPDocument: the document's first element is not \"vmap:VMAP\"";
        case VMAPError::unableToParseDocument:
            if (error.details().fetchFailed()) return "unableToParseDocument: the document could not be fetched";
            return "unableToParseDocument: the XML reader could not read the document to its end";
        case VMAPError::unableToCreateXMLParser:
            return "unableToCreateXMLParser: no XML reader could be made for the document";
        case VMAPError::internalError: return "internalError: the document was read without a model";
    }
    // Reached only by a value outside the enumeration, since every case above returns; it keeps
    // the "name: text" form that description() splits.
    return "VMAPError " + std::to_string(static_cast<int>(error.kind())) + ": no such case";
}

}  // namespace

VMAPError VMAPError::withDetails(Case kind, ParseErrorDetails details) {
    VMAPError error(kind);
    error.details_ = std::move(details);
    return error;
}

std::string description(const VMAPError& error) {
    std::string text = vmapCaseText(error);
    const std::string details = error.details().text();
    if (details.empty()) return text;
    // The details go after the case's name, as in a VastError's text.
    const auto colon = text.find(':');
    // Splits at the first colon, as the text may hold another, such as the one in "vmap:VMAP". A
    // case text without a colon would make substr throw std::out_of_range.
    return text.substr(0, colon) + "(" + details + ")" + text.substr(colon);
}

}  // namespace orbelan
