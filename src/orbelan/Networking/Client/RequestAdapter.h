#pragma once

#include <memory>
#include <vector>

#include "orbelan/Core/Result.h"
#include "platform/net/URLRequest.h"

namespace orbelan {

/// One step that shapes a URL request before it is sent; it works on its own copy and may refuse.
class RequestAdapter {
public:
    virtual ~RequestAdapter() = default;
    /// The changed copy of request, or the error that stops the building of the request.
    virtual Result<platform::URLRequest> adapted(platform::URLRequest request) const = 0;
};

/// An ordered adapter chain.
using RequestAdapters = std::vector<std::shared_ptr<const RequestAdapter>>;

}  // namespace orbelan
