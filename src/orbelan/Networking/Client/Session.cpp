/*
 * Holds the parts of the session that do not depend on a response type: creation, the shared slot,
 * the building of URL requests and the entry to the host line. The start template calls urlRequest
 * first, checks for a shutdown when there is no file to upload, and then hands the task to
 * registerAndResume. There the task is registered with the delegate before it is resumed, either
 * at once on a place already held or when the host line grants one.
 */
#include "orbelan/Networking/Client/Session.h"

#include <string>

#include "orbelan/Utils/SharedSlot.h"
#include "platform/net/URLError.h"
#include "platform/thread/EndWhenIdle.h"

namespace orbelan {
namespace {

SharedSlot<Session>& sharedSlot() {
    static SharedSlot<Session> slot("Session");
    return slot;
}

}  // namespace

std::shared_ptr<Session> Session::make(Configuration configuration) {
    auto delegate = std::make_shared<SessionDelegate>();
    // The constructor is private, so make_shared cannot reach it. The object must be owned by a
    // shared_ptr because sending relies on shared_from_this.
    return std::shared_ptr<Session>(new Session(std::move(configuration), std::move(delegate)));
}

std::shared_ptr<Session> Session::make() { return make(Configuration{}); }

// The URL session is made from the members, not from the moved-from parameters, so configuration_
// and delegate_ must stay declared before urlSession_.
Session::Session(Configuration configuration, std::shared_ptr<SessionDelegate> delegate)
    : configuration_(std::move(configuration)),
      delegate_(std::move(delegate)),
      urlSession_(platform::URLSession::make(configuration_.urlSession, delegate_)) {}

Session::~Session() = default;

std::shared_ptr<Session> Session::sharedInstance() { return sharedSlot().get(); }

void Session::setSharedInstance(std::shared_ptr<Session> session) {
    // The previous session is released outside the lock; its tasks, if any, keep it alive until they end.
    sharedSlot().set(std::move(session));
}

Result<platform::URLRequest> Session::urlRequest(const RequestBase& request) {
    platform::URL url = request.baseURL();
    if (const std::string path = request.path(); !path.empty()) url = url.appendingPathComponent(path);
    if (auto queries = request.pathQueries()) {
        platform::URLComponents components(url);
        components.setQueryItems(*queries);
        // When the components give no URL, the one without the replaced query is kept and building
        // goes on.
        if (auto composed = components.url()) url = std::move(*composed);
    }

    platform::URLRequest urlRequest(std::move(url), request.cachePolicy(), request.timeout());
    RequestAdapters chain = request.adapters();
    if (auto suffix = request.suffixAdapters()) chain.insert(chain.end(), suffix->begin(), suffix->end());
    for (const auto& adapter : chain) {
        // The request is moved into each adapter and must be reassigned from the result before the
        // next pass.
        auto adapted = adapter->adapted(std::move(urlRequest));
        if (adapted.isFailure()) return adapted;
        urlRequest = std::move(adapted).value();
    }
    return Result<platform::URLRequest>::success(std::move(urlRequest));
}

void Session::registerAndResume(const std::shared_ptr<SessionTask>& task, HostLine::Slot slot) {
    if (slot) {
        delegate_->insert(task, shared_from_this(), std::move(slot));
        task->task()->resume();
        return;
    }
    // The entry captures the delegate and the task rather than this; the session itself is passed
    // to insert.
    delegate_->insert(task, shared_from_this());
    // A task cancelled while it waited has completed: its place goes to the next request.
    HostLine::Entry entry{[delegate = delegate_, task](HostLine::Slot place) {
                              if (delegate->hold(*task->task(), std::move(place))) task->task()->resume();
                          },
                          nullptr, nullptr};
    HostLine::shared().add(lane(task->request().url), connectionsPerHost(), {std::move(entry)});
}

// Reports the refusal as a cancelled URL error, the same urlSessionError shape that
// handleTaskResult gives a failed task.
std::optional<OrbelanSDKError> Session::refusedWhileShuttingDown(const platform::URLRequest& request) {
    if (!platform::EndWhenIdle::shuttingDown()) return std::nullopt;
    using Reason = OrbelanSDKError::ResponseErrorReason;
    return OrbelanSDKError::responseFailed(
        Reason::urlSessionError(AnyError(platform::URLError::make(platform::URLError::Code::cancelled, request.url))));
}

void Session::queueForHost(const RequestBase& request, std::vector<HostLine::Entry> entries) {
    // The request is built only to learn its final URL, which adapters may change, and the result
    // is then dropped. If building fails, the entries are still queued, in the lane for no URL.
    auto built = urlRequest(request);
    HostLine::shared().add(lane(built.isSuccess() ? built.value().url : std::nullopt), connectionsPerHost(),
                           std::move(entries));
}

HostLine::Lane Session::lane(const std::optional<platform::URL>& url) const {
    return HostLine::lane(urlSession_.get(), url);
}

std::size_t Session::connectionsPerHost() const {
    return static_cast<std::size_t>(configuration_.urlSession.connectionsPerHost());
}

// Restarts count from 0, so with a maximum of 3 the sends numbered 0 to 3 may go out, four in all,
// before handleResult reports this.
OrbelanSDKError Session::tooManyRestarts() const {
    return OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError(
        "The request was sent again " + std::to_string(configuration_.maximumRestarts) +
        " times without a final answer."));
}

}  // namespace orbelan
