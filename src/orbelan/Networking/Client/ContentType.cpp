#include "orbelan/Networking/Client/ContentType.h"

namespace orbelan {

std::string_view headerValue(ContentType type) {
    switch (type) {
        case ContentType::none: return "";
        case ContentType::formUrlEncoded: return "application/x-www-form-urlencoded; charset=utf-8";
        // The kit's endpoints expect JSON bodies labelled as plain text (no CORS preflight on their side).
        case ContentType::json: return "text/plain";
    }
    return "";
}

}  // namespace orbelan
