/*
 * Builds the skeleton bid request that the auction entries complete, and sends the one-URL
 * requests for tracker pings and passback text. Both sends go through the shared Session with a
 * main-thread callback queue; a ping's URL is escaped first, while a passback URL is handed on as
 * given. The client has no fields, so calls share nothing through it.
 */
#include "orbelan/Networking/AdNetworkApiClient.h"

#include <type_traits>

#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/PassBackRequest.h"
#include "platform/net/CharacterSet.h"
#include "platform/system/UUID.h"

namespace orbelan {
namespace {

// Encodes what a URL query may not hold; an escape already there stays, so a tracker URL that is
// already encoded reaches the tracker as it was written.
std::string encodedTrackerText(std::string_view text) {
    // For example, "a b%20c" becomes "a%20b%20c": the space is encoded, the existing escape is not
    // encoded twice.
    return platform::addingPercentEncodingKeepingEscapes(text, platform::CharacterSet::urlQueryAllowed());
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
    // loadNativeAd takes the front impression without a check, so this list must never be empty.
    request.impression = {std::move(impression)};
    request.app = ApplicationInfo::build();
    request.device = Device::build();
    // The user's id is written later, by requestAd, once its checks have passed.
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
