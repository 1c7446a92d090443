#pragma once

#include <functional>
#include <utility>

#include "orbelan/Networking/Client/RequestAdapter.h"

namespace orbelan {

/// An adapter made from a block.
class AnyRequestAdapter : public RequestAdapter {
public:
    /// The block: gives the changed request or an error.
    using Block = std::function<Result<platform::URLRequest>(platform::URLRequest)>;

    /// An adapter that runs block.
    explicit AnyRequestAdapter(Block block) : block_(std::move(block)) {}

    Result<platform::URLRequest> adapted(platform::URLRequest request) const override {
        return block_(std::move(request));
    }

private:
    Block block_;
};

}  // namespace orbelan
