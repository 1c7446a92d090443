#include "orbelan/VAST/VastError.h"

namespace orbelan {

std::string description(VastError error) {
    switch (error) {
        case VastError::invalidXMLDocument: return "invalidXMLDocument: the document is not well-formed XML";
        case VastError::invalidVASTDocument: return "invalidVASTDocument: the document's first element is not \"VAST\"";
        case VastError::unableToParseDocument:
            return "unableToParseDocument: the XML reader could not read the document to its end";
        case VastError::unableToCreateXMLParser:
            return "unableToCreateXMLParser: no XML reader could be made for the document";
        case VastError::wrapperLimitReached:
            return "wrapperLimitReached: the wrappers lead deeper than the client's wrapper limit";
        case VastError::singleRequestTimeLimitReached:
            return "singleRequestTimeLimitReached: one document took longer than its time limit";
        case VastError::wrapperTimeLimitReached:
            return "wrapperTimeLimitReached: the document and its wrappers took longer than the client's time limit";
        case VastError::internalError: return "internalError: the XML reader finished the document without a model";
    }
    return "VastError " + std::to_string(static_cast<int>(error)) + ": no such case";
}

}  // namespace orbelan
