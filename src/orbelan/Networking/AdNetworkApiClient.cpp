#include "orbelan/Networking/AdNetworkApiClient.h"

#include <type_traits>

#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/PassBackRequest.h"
#include "platform/net/CharacterSet.h"
#include "platform/system/UUID.h"

namespace orbelan {
namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Encodes what a URL query may not hold; a "%" that starts a valid escape stays, so a tracker
// URL that is already encoded reaches the tracker as it was written.
std::string encodedTrackerText(std::string_view text) {
    const auto& allowed = platform::CharacterSet::urlQueryAllowed();
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool validEscape = c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2]);
        if (allowed.contains(c) || validEscape) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

AdNetworkApiClient& AdNetworkApiClient::shared() {
    static AdNetworkApiClient instance;
    return instance;
}

BidRequest AdNetworkApiClient::makeBidRequest(const std::optional<JSON>& context) const {
    BidRequest request;
    request.id = platform::uuidString();
    Impression impression;
    impression.id = platform::uuidString();
    impression.secure = 1;
    request.impression = {std::move(impression)};
    request.app = ApplicationInfo::build();
    request.device = Device::build();
    request.user = User{};
    request.user.gender = User::Gender::other;
    request.source = Source{};
    request.source.transactionID = platform::uuidString();
    BidRequest::Extension extension;
    extension.context = context;
    request.ext = std::move(extension);
    return request;
}

ViewAdRequest AdNetworkApiClient::trackerRequest(std::string_view url) {
    return ViewAdRequest(encodedTrackerText(url));
}

void AdNetworkApiClient::viewAd(std::string_view url, CompletionHandler<std::string> completion) const {
    ViewAdRequest request = trackerRequest(url);
    Session::sharedInstance()->send(request, CallbackQueue::currentMainOrAsync(), std::move(completion));
}

void AdNetworkApiClient::passBack(std::string url, CompletionHandler<std::string> completion) const {
    auto session = Session::sharedInstance();
    session->send(PassBackRequest(std::move(url)), CallbackQueue::currentMainOrAsync(), std::move(completion));
}

}  // namespace orbelan
