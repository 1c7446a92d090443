#include "orbelan/VAST/VMAPError.h"

namespace orbelan {

std::string description(VMAPError error) {
    switch (error) {
        case VMAPError::invalidXMLDocument:
            return "invalidXMLDocument: the XML reader reported an error in a document it read to its end";
        case VMAPError::invalidVMAPDocument:
            return "invalidVMAPDocument: the document's first element is not \"vmap:VMAP\"";
        case VMAPError::unableToParseDocument:
            return "unableToParseDocument: the document could not be obtained or read to its end as XML";
        case VMAPError::unableToCreateXMLParser:
            return "unableToCreateXMLParser: no XML reader could be made for the document";
        case VMAPError::internalError: return "internalError: the document was read without a model";
    }
    return "VMAPError " + std::to_string(static_cast<int>(error)) + ": no such case";
}

}  // namespace orbelan
