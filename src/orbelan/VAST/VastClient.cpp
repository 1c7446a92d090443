/*
 * Starts each VAST parse or VMAP read with a parser of its own built from the client's options, so
 * parses share no parser state. The tracking hook is static, one for the whole process and all
 * clients.
 */
#include "orbelan/VAST/VastClient.h"

#include <utility>

#include "orbelan/VAST/VMAPParser.h"
#include "orbelan/VAST/VastParser.h"
#include "platform/thread/HookSlot.h"

namespace orbelan {
namespace {

platform::HookSlot<VastClient::TrackingLogOutput>& hookSlot() {
    // Built on the first call, once even when threads race, so static initializers elsewhere may
    // already use it.
    static platform::HookSlot<VastClient::TrackingLogOutput> slot;
    return slot;
}

}  // namespace

void VastClient::parseVastData(std::string bytes, std::optional<std::string> requestId, Completion completion) const {
    // The driver keeps itself alive through the work it schedules.
    VastParser::make(options_, std::move(requestId))->parse(std::move(bytes), std::move(completion));
}

platform::Expected<VMAPModel, VMAPError> VastClient::parseVMAP(const platform::URL& url) const {
    // A cached model wins before url is looked at; the caller gets a copy.
    if (options_.cachedVMAPModel) return *options_.cachedVMAPModel;
    VMAPParser parser(options_);
    return parser.parse(url);
}

VastClient::TrackingLogOutput VastClient::trackingLogOutput() { return hookSlot().get(); }

void VastClient::setTrackingLogOutput(TrackingLogOutput hook) { hookSlot().set(std::move(hook)); }

}  // namespace orbelan
