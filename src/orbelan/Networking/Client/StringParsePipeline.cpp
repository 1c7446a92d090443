#include "orbelan/Networking/Client/StringParsePipeline.h"

#include <string_view>

#include "platform/net/CharacterSet.h"

namespace orbelan {
namespace {

struct InvalidUTF8Error {
    std::string description() const { return "The data is not valid UTF-8 text."; }
};

}  // namespace

platform::Expected<std::string, AnyError> StringParsePipeline::parse(const Request<std::string>&,
                                                                     const std::vector<std::uint8_t>& data) const {
    // From the bytes as one block: the element-wise copy of the iterator form cost as much as the transfer.
    std::string text(reinterpret_cast<const char*>(data.data()), data.size());
    if (!platform::isValidUTF8(text)) return platform::Unexpected(AnyError(InvalidUTF8Error{}));
    return text;
}

}  // namespace orbelan
