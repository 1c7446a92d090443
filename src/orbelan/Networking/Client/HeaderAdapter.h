#pragma once

#include <optional>
#include <string>
#include <utility>

#include "orbelan/Networking/Client/RequestAdapter.h"
#include "platform/json/JsonValue.h"

namespace orbelan {

/// Stamps the kit's fixed headers: "Accept", "Cache-Control" and "User-Agent".
class HeaderAdapter : public RequestAdapter {
public:
    /// An adapter that sends userAgent.
    explicit HeaderAdapter(std::string userAgent) : userAgent_(std::move(userAgent)) {}

    /// The one header adapter of the process, made on first use with the main bundle's user agent.
    static const std::shared_ptr<const HeaderAdapter>& defaultAdapter();

    /// The user agent this adapter sends.
    const std::string& userAgent() const { return userAgent_; }

    Result<platform::URLRequest> adapted(platform::URLRequest request) const override;

private:
    std::string userAgent_;
};

/// The kit's user agent: "<bundle id>/<short version> Universal SDK /<kit version> (<model>; CPU iPhone OS
/// <system version with "_"> like Mac OS X)"; without a dictionary the main bundle's is read.
std::string makeUserAgent(const std::optional<platform::JsonValue::Object>& infoDictionary = std::nullopt);

}  // namespace orbelan
