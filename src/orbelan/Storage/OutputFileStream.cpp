#include "orbelan/Storage/OutputFileStream.h"

namespace orbelan {

std::string OutputFileStream::OutputStreamError::description() const {
    const char* name = "invalidPath";
    switch (kind_) {
        case Kind::invalidPath: name = "invalidPath"; break;
        case Kind::unableToOpen: name = "unableToOpen"; break;
        case Kind::unableToWrite: name = "unableToWrite"; break;
        case Kind::unableToCreate: name = "unableToCreate"; break;
        case Kind::unableToClose: name = "unableToClose"; break;
    }
    return std::string(name) + "(\"" + path_ + "\")";
}

}  // namespace orbelan
