#pragma once

#include <atomic>
#include <concepts>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <utility>
#include <vector>

#include "orbelan/Core/CallbackQueue.h"
#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Networking/Client/HostLine.h"
#include "orbelan/Networking/Client/Request.h"
#include "orbelan/Networking/Client/ResponsePipeline.h"
#include "orbelan/Networking/Client/SessionDelegate.h"
#include "orbelan/Networking/Client/SessionHandleResult.h"
#include "orbelan/Networking/Client/SessionTask.h"
#include "platform/net/URLSession.h"
#include "platform/system/Fatal.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

/// A copyable request type: derives from Request<R::Response>.
template <class R>
concept RequestType = std::derived_from<R, Request<typename R::Response>> && std::copy_constructible<R>;

/// Carries the kit's calls: builds each request's URL request, runs it on one URL session (whose serial
/// delegate queue buffers answers, walks the response pipelines and restarts), and delivers exactly one
/// result per request through the caller's CallbackQueue. A request waits in the host line (HostLine) until the
/// URL session can carry it to its host at once, so that none waits for a connection inside the network.
class Session : public std::enable_shared_from_this<Session> {
public:
    /// Settings of a session.
    struct Configuration {
        /// The URL session's settings.
        platform::URLSessionConfiguration urlSession = platform::URLSessionConfiguration::defaultConfiguration();
        /// How many times the pipelines may send one request again before it fails.
        int maximumRestarts = 3;
    };

    /// How a pipeline walk ends.
    template <class T>
    using HandleResult = SessionHandleResult<T>;
    /// A walk's done callback: takes the outcome, gives the failure of acting on it.
    template <class T>
    using HandleDone = std::function<StepError(HandleResult<T>)>;

    /// A new session with its own URL session and delegate.
    static std::shared_ptr<Session> make(Configuration configuration);
    /// A new session with the default settings.
    static std::shared_ptr<Session> make();

    /// The shared session; stops the process when start-up has not made one yet.
    static std::shared_ptr<Session> sharedInstance();
    /// Puts session in the shared slot (start-up); the previous one lives on until its tasks have ended.
    static void setSharedInstance(std::shared_ptr<Session> session);

    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// Sends request; the result reaches completionHandler (if any) through callbackQueue. Gives nothing when
    /// the URL request cannot be built (the handler then gets that error).
    template <RequestType R>
    std::shared_ptr<SessionTask> send(const R& request, CallbackQueue callbackQueue,
                                      CompletionHandler<typename R::Response> completionHandler = {}) {
        return this->request(request, std::move(callbackQueue), std::nullopt, std::nullopt,
                             std::move(completionHandler));
    }

    /// As send, with the bytes of file as the body, streamed from disk.
    template <RequestType R>
    std::shared_ptr<SessionTask> upload(const R& request, CallbackQueue callbackQueue, std::filesystem::path file,
                                        CompletionHandler<typename R::Response> completionHandler = {}) {
        return this->request(request, std::move(callbackQueue), std::move(file), std::nullopt,
                             std::move(completionHandler));
    }

    /// As upload, on slot: the place in the host line that an entry queued by queueForHost was started with. The
    /// upload goes to the network at once, and holds the place until it ends.
    template <RequestType R>
    std::shared_ptr<SessionTask> upload(const R& request, CallbackQueue callbackQueue, std::filesystem::path file,
                                        HostLine::Slot slot,
                                        CompletionHandler<typename R::Response> completionHandler = {}) {
        return this->request(request, std::move(callbackQueue), std::move(file), std::nullopt,
                             std::move(completionHandler), std::move(slot));
    }

    /// The common request operation: an optional file to upload, an optional pipeline list used in place
    /// of the request's own, and the place in the host line the caller holds, if any.
    template <RequestType R>
    std::shared_ptr<SessionTask> request(const R& request, CallbackQueue callbackQueue,
                                         std::optional<std::filesystem::path> file,
                                         std::optional<std::vector<ResponsePipeline<typename R::Response>>> pipelines,
                                         CompletionHandler<typename R::Response> completionHandler,
                                         HostLine::Slot slot = {}) {
        auto call = std::make_shared<const Call<R>>(
            Call<R>{request, std::move(callbackQueue), std::move(file), std::move(completionHandler)});
        return start(call, std::move(pipelines), 0, std::move(slot));
    }

    /// Queues entries in the host line behind the requests waiting for request's host on this session; each starts
    /// once the URL session can carry one more request there at once, with the slot to send it on.
    void queueForHost(const RequestBase& request, std::vector<HostLine::Entry> entries);

    /// The URL request of request: baseURL, path and pathQueries, then adapters and suffixAdapters in order;
    /// the first adapter error ends the building.
    static Result<platform::URLRequest> urlRequest(const RequestBase& request);

    /// Walks pipelines over an answer: redirectors that apply decide, a terminator parses and ends the walk;
    /// the outcome goes to done. Fails when a terminator or redirector fails; stops the process when the
    /// list runs out. The walk owns what it is given, so a redirector may keep its done and call it later,
    /// from any thread: a second call is ignored, and a failure of a walk resumed after redirect returned
    /// reaches done as stop, since nobody else is left to receive it.
    template <class T>
    static StepError handle(std::shared_ptr<const Request<T>> request, std::vector<std::uint8_t> data,
                            platform::HTTPURLResponse response, std::vector<ResponsePipeline<T>> pipelines,
                            std::vector<ResponsePipeline<T>> fullPipelines, HandleDone<T> done);

    /// The settings.
    const Configuration& configuration() const { return configuration_; }
    /// The URL session every task runs on.
    const std::shared_ptr<platform::URLSession>& urlSession() const { return urlSession_; }
    /// The delegate with the task table.
    const std::shared_ptr<SessionDelegate>& delegate() const { return delegate_; }

private:
    // What every send of one request shares, restarts included.
    template <class R>
    struct Call {
        R request;
        CallbackQueue callbackQueue;
        std::optional<std::filesystem::path> file;
        CompletionHandler<typename R::Response> completionHandler;
    };
    template <class T>
    using Pipelines = std::vector<ResponsePipeline<T>>;

    Session(Configuration configuration, std::shared_ptr<SessionDelegate> delegate);

    template <class R>
    std::shared_ptr<SessionTask> start(const std::shared_ptr<const Call<R>>& call,
                                       std::optional<Pipelines<typename R::Response>> pipelines, int restarts,
                                       HostLine::Slot slot = {});
    template <class R>
    void handleTaskResult(const std::shared_ptr<const Call<R>>& call, SessionTask::Outcome outcome,
                          const std::optional<Pipelines<typename R::Response>>& pipelines, int restarts);
    template <class R>
    void handleResult(const std::shared_ptr<const Call<R>>& call, HandleResult<typename R::Response> result,
                      int restarts);

    // One answer's walk: shared by its steps and by every done handed to a redirector.
    template <class T>
    struct Walk {
        std::shared_ptr<const Request<T>> request;
        std::vector<ResponsePipeline<T>> pipelines;
        std::vector<ResponsePipeline<T>> fullPipelines;
        HandleDone<T> done;
    };
    using Body = std::shared_ptr<const std::vector<std::uint8_t>>;
    using Response = std::shared_ptr<const platform::HTTPURLResponse>;
    // One redirector's pending decision.
    struct Decision {
        platform::Mutex mutex;
        bool returned GUARDED_BY(mutex) = false;   // redirect has returned
        bool abandoned GUARDED_BY(mutex) = false;  // redirect returned a failure: the walk is over
        bool decided GUARDED_BY(mutex) = false;    // done was called once; later calls are ignored
        StepError failure GUARDED_BY(mutex);       // failure of acting on a decision made before redirect returned
    };
    template <class T>
    static StepError walkFrom(const std::shared_ptr<const Walk<T>>& walk, std::size_t next, Body data,
                              Response response);
    template <class T>
    static StepError handleRedirectorAction(ResponsePipelineRedirectorAction action,
                                            const std::shared_ptr<const Walk<T>>& walk, std::size_t next, Body data,
                                            Response response);

    // Exactly one delivery per send: the first outcome claims it; when nothing can claim it any more (a
    // redirector dropped its done without calling it) the caller still hears processDiscarded.
    template <class R>
    struct Settlement {
        explicit Settlement(std::shared_ptr<const Call<R>> call) : call(std::move(call)) {}
        Settlement(const Settlement&) = delete;
        Settlement& operator=(const Settlement&) = delete;
        ~Settlement() {
            if (claim()) {
                call->callbackQueue.template deliverFailure<typename R::Response>(
                    OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::processDiscarded()),
                    call->completionHandler);
            }
        }
        bool claim() { return !settled.exchange(true); }

        const std::shared_ptr<const Call<R>> call;
        std::atomic<bool> settled{false};
    };

    // Registers task, with this session kept alive until it completes, then resumes it: at once on slot, a place in
    // the host line the caller holds, else once the host line gives it one.
    void registerAndResume(const std::shared_ptr<SessionTask>& task, HostLine::Slot slot);
    // The cancellation that a request made while a shutdown runs ends with; nothing otherwise.
    static std::optional<OrbelanSDKError> refusedWhileShuttingDown(const platform::URLRequest& request);
    // The host line's lane of url on this session, and how many requests the URL session carries there at once.
    HostLine::Lane lane(const std::optional<platform::URL>& url) const;
    std::size_t connectionsPerHost() const;
    // The failure of a request sent again more often than the configuration allows.
    OrbelanSDKError tooManyRestarts() const;

    const Configuration configuration_;
    const std::shared_ptr<SessionDelegate> delegate_;
    const std::shared_ptr<platform::URLSession> urlSession_;
};

/// The fatal text of an empty pipeline list.
inline constexpr std::string_view kEmptyPipelineMessage =
    "[OrbelanUniversalSDK] The pipeline is already empty but request does not be parsed.Please at least set a "
    "terminator pipeline to request `pipelines` property.";

template <class R>
std::shared_ptr<SessionTask> Session::start(const std::shared_ptr<const Call<R>>& call,
                                            std::optional<Pipelines<typename R::Response>> pipelines, int restarts,
                                            HostLine::Slot slot) {
    using T = typename R::Response;
    auto built = urlRequest(call->request);
    if (built.isFailure()) {
        call->callbackQueue.template deliverFailure<T>(built.error(), call->completionHandler);
        return nullptr;
    }
    // While a shutdown runs only its uploads of the batch files go out: any other request made then ends at once,
    // cancelled, sending nothing and starting no thread.
    if (!call->file) {
        if (auto refused = refusedWhileShuttingDown(built.value())) {
            call->callbackQueue.template deliverFailure<T>(std::move(*refused), call->completionHandler);
            return nullptr;
        }
    }
    auto task = std::make_shared<SessionTask>(urlSession_, std::move(built).value(), call->file);
    task->onResult.template delegate<Session>(shared_from_this(), [call, pipelines = std::move(pipelines), restarts](
                                                                      Session& session, SessionTask::Outcome outcome) {
        session.handleTaskResult<R>(call, std::move(outcome), pipelines, restarts);
    });
    registerAndResume(task, std::move(slot));
    return task;
}

template <class R>
void Session::handleTaskResult(const std::shared_ptr<const Call<R>>& call, SessionTask::Outcome outcome,
                               const std::optional<Pipelines<typename R::Response>>& pipelines, int restarts) {
    using T = typename R::Response;
    using Reason = OrbelanSDKError::ResponseErrorReason;
    if (outcome.error) {
        call->callbackQueue.template deliverFailure<T>(
            OrbelanSDKError::responseFailed(Reason::urlSessionError(AnyError(*outcome.error))),
            call->completionHandler);
        return;
    }
    if (!outcome.response) {
        call->callbackQueue.template deliverFailure<T>(OrbelanSDKError::responseFailed(Reason::nonHTTPURLResponse()),
                                                       call->completionHandler);
        return;
    }
    Pipelines<T> list;
    if (pipelines) {
        list = *pipelines;
    } else {
        if (auto prefix = call->request.prefixPipelines()) list = std::move(*prefix);
        auto own = call->request.pipelines();
        list.insert(list.end(), own.begin(), own.end());
    }

    auto settlement = std::make_shared<Settlement<R>>(call);
    auto self = shared_from_this();
    HandleDone<T> done = [self, settlement, restarts](HandleResult<T> result) -> StepError {
        if (!settlement->claim()) return std::nullopt;
        self->handleResult<R>(settlement->call, std::move(result), restarts);
        return std::nullopt;
    };
    const std::shared_ptr<const Request<T>> request(call, &call->request);
    auto failure =
        handle<T>(request, std::move(outcome.data), std::move(*outcome.response), list, list, std::move(done));
    if (failure && settlement->claim()) {
        call->callbackQueue.template deliverFailure<T>(*failure, call->completionHandler);
    }
}

template <class R>
void Session::handleResult(const std::shared_ptr<const Call<R>>& call, HandleResult<typename R::Response> result,
                           int restarts) {
    using T = typename R::Response;
    if (auto* value = result.ifValue()) {
        call->callbackQueue.deliverSuccess(std::move(*value), call->completionHandler);
        return;
    }
    const auto& action = result.ifAction()->value();
    using Action = typename HandleResult<T>::HandleAction;
    if (const auto* stop = std::get_if<typename Action::Stop>(&action)) {
        call->callbackQueue.template deliverFailure<T>(stop->error, call->completionHandler);
        return;
    }
    if (restarts >= configuration_.maximumRestarts) {
        call->callbackQueue.template deliverFailure<T>(tooManyRestarts(), call->completionHandler);
        return;
    }
    std::optional<Pipelines<T>> override;
    if (const auto* with = std::get_if<typename Action::RestartWith>(&action)) override = with->pipelines;
    start(call, std::move(override), restarts + 1);
}

template <class T>
StepError Session::handle(std::shared_ptr<const Request<T>> request, std::vector<std::uint8_t> data,
                          platform::HTTPURLResponse response, std::vector<ResponsePipeline<T>> pipelines,
                          std::vector<ResponsePipeline<T>> fullPipelines, HandleDone<T> done) {
    auto walk = std::make_shared<const Walk<T>>(
        Walk<T>{std::move(request), std::move(pipelines), std::move(fullPipelines), std::move(done)});
    return walkFrom<T>(walk, 0, std::make_shared<const std::vector<std::uint8_t>>(std::move(data)),
                       std::make_shared<const platform::HTTPURLResponse>(std::move(response)));
}

template <class T>
StepError Session::walkFrom(const std::shared_ptr<const Walk<T>>& walk, std::size_t next, Body data,
                            Response response) {
    if (next >= walk->pipelines.size()) platform::fatalError(kEmptyPipelineMessage);
    const ResponsePipeline<T>& pipeline = walk->pipelines[next];
    const Request<T>& request = *walk->request;

    if (const auto* terminator = pipeline.ifTerminator()) {
        auto parsed = terminator->parse(request, *data);
        std::optional<AnyError> error;
        if (parsed) {
            if (auto failed = walk->done(HandleResult<T>::value(std::move(parsed).value()))) error = AnyError(*failed);
        } else {
            error = std::move(parsed).error();
        }
        if (!error) return std::nullopt;
        return OrbelanSDKError::responseFailed(OrbelanSDKError::ResponseErrorReason::dataParsingFailed(
            std::type_index(typeid(T)), *data, std::move(error)));
    }

    const auto* redirector = pipeline.ifRedirector();
    if (!redirector->shouldApply(request, *data, *response)) return walkFrom<T>(walk, next + 1, data, response);

    // The done handed over owns everything the rest of the walk needs, so it may come after redirect
    // returned, from another thread.
    auto decision = std::make_shared<Decision>();
    ResponsePipelineRedirector::Done decide = [walk, next, data, response,
                                               decision](ResponsePipelineRedirectorAction action) -> StepError {
        {
            platform::MutexLock guard(decision->mutex);
            if (decision->decided || decision->abandoned) return std::nullopt;
            decision->decided = true;
        }
        StepError failure = handleRedirectorAction<T>(std::move(action), walk, next + 1, data, response);
        bool late = false;
        {
            platform::MutexLock guard(decision->mutex);
            late = decision->returned;
            if (!late) decision->failure = failure;
        }
        if (late && failure) {
            return walk->done(HandleResult<T>::action(HandleResult<T>::HandleAction::stop(*failure)));
        }
        return failure;
    };
    StepError failure = redirector->redirect(request, *data, *response, decide);
    platform::MutexLock guard(decision->mutex);
    decision->returned = true;
    // A failure of acting on the decision is the walk's failure even when the redirector dropped it.
    if (!failure) failure = decision->failure;
    decision->abandoned = failure.has_value();
    return failure;
}

template <class T>
StepError Session::handleRedirectorAction(ResponsePipelineRedirectorAction action,
                                          const std::shared_ptr<const Walk<T>>& walk, std::size_t next, Body data,
                                          Response response) {
    using Action = ResponsePipelineRedirectorAction;
    using HandleAction = typename HandleResult<T>::HandleAction;
    const auto& value = action.value();
    if (const auto* without = std::get_if<Action::RestartWithout>(&value)) {
        std::vector<ResponsePipeline<T>> list;
        for (const auto& pipeline : walk->fullPipelines) {
            if (!without->matches(pipeline)) list.push_back(pipeline);
        }
        return walk->done(HandleResult<T>::action(HandleAction::restartWith(std::move(list))));
    }
    if (const auto* stop = std::get_if<Action::Stop>(&value)) {
        return walk->done(HandleResult<T>::action(HandleAction::stop(stop->error)));
    }
    if (const auto* with = std::get_if<Action::ContinueWith>(&value)) {
        return walkFrom<T>(walk, next, std::make_shared<const std::vector<std::uint8_t>>(with->data),
                           std::make_shared<const platform::HTTPURLResponse>(with->response));
    }
    if (std::holds_alternative<Action::Restart>(value)) {
        return walk->done(HandleResult<T>::action(HandleAction::restart()));
    }
    return walkFrom<T>(walk, next, std::move(data), std::move(response));
}

}  // namespace orbelan
