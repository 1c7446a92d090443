/*
 * Maps methods to their wire text and back, with toRaw as the one table both directions use.
 */
#include "orbelan/Networking/Client/HTTPMethod.h"

namespace orbelan {

std::string_view toRaw(HTTPMethod method) {
    switch (method) {
        case HTTPMethod::get: return "GET";
        case HTTPMethod::post: return "POST";
        case HTTPMethod::put: return "PUT";
        case HTTPMethod::delete_: return "DELETE";
    }
    return "GET";
}

std::optional<HTTPMethod> httpMethodFromRaw(std::string_view raw) {
    // A new method has to join this list as well as the switch, or its text gives nullopt.
    for (auto method : {HTTPMethod::get, HTTPMethod::post, HTTPMethod::put, HTTPMethod::delete_}) {
        if (toRaw(method) == raw) return method;
    }
    return std::nullopt;
}

}  // namespace orbelan
