// The engine's unified-identity exchange at start-up.
#include <string>

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/Events/IdentifyIdRequest.h"
#include "orbelan/Analytics/Events/IdentifyResponse.h"
#include "orbelan/Core/ErrorCase.h"
#include "orbelan/Environment.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Storage/Storage.h"
#include "orbelan/Utils/Helpers.h"
#include "platform/json/Coding.h"

namespace orbelan {

void Analytics::fetchIdentifyId() const {
    const IdentifyIdRequest request(unifiedIdURL());
    Session::sharedInstance()->send(request, CallbackQueue::currentMainOrAsync(),
                                    [](Result<std::string> result) { handleIdentifyIdResult(result); });
}

void Analytics::handleIdentifyIdResult(const Result<std::string>& result) {
    if (result.isFailure()) {
        // A transport failure's description is only "Not yet implemented: ": the next line names the cause.
        sdkPrint("Error::", result.error().description());
        sdkPrint("The unified-identity request failed: ", caseDescription(result.error()));
        return;
    }
    // The body carries the token, which is as good as the user's id: only its size is printed.
    const std::string& text = result.value();
    sdkPrint("result: an answer of ", text.size(), " bytes");
    auto response = platform::json::decodeText<IdentifyResponse>(text);
    if (!response) {
        sdkPrint("error parser identify Id: ", response.error().description());
        return;
    }
    if (!response->data || !response->data->tokenId || response->data->tokenId->empty()) {
        // Erasing the stored id here would only make the next start ask again and lose the id that this
        // run's events carry; the answer counts as a failed exchange instead. An empty token is no id: kept,
        // every later event would carry "" and no start would ask again.
        sdkPrint("Error::", "The unified-identity answer holds no token; the stored anonymous id is kept.");
        return;
    }
    sharedInstance()->storage_->write(Storage::Constants::anonymousId, response->data->tokenId);
}

}  // namespace orbelan
