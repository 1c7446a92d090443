#pragma once

#include <string>

#include "orbelan/Networking/Client/ResponsePipeline.h"

namespace orbelan {

/// Reads the body as UTF-8 text; a body that is not valid UTF-8 fails.
class StringParsePipeline : public ResponsePipelineTerminator<std::string> {
public:
    platform::Expected<std::string, AnyError> parse(const Request<std::string>& request,
                                                    const std::vector<std::uint8_t>& data) const override;
};

}  // namespace orbelan
