/*
 * Keeps what is fixed about a transfer apart from what changes while it runs. The constructor
 * stores the const members, which are read without a lock, while the getters below copy the
 * changing ones under mutex_, so two calls in a row may describe different moments.
 */
#include "platform/net/URLSessionTask.h"

namespace orbelan::platform {

// resume() and cancel() talk to the session's network thread and live in URLSession.cpp.

URLSessionTask::URLSessionTask(std::shared_ptr<Core> core, std::uint64_t identifier, std::uint64_t sequence,
                               URLRequest request, std::optional<std::filesystem::path> uploadFile)
    : core_(std::move(core)),
      identifier_(identifier),
      sequence_(sequence),
      originalRequest_(std::move(request)),
      uploadFile_(std::move(uploadFile)) {}

// Only the URL is replaced; until currentURL_ is set, the result equals the original request.
URLRequest URLSessionTask::currentRequest() const {
    URLRequest request = originalRequest_;
    MutexLock lock(mutex_);
    if (currentURL_) request.url = currentURL_;
    return request;
}

std::optional<HTTPURLResponse> URLSessionTask::response() const {
    MutexLock lock(mutex_);
    return response_;
}

std::optional<URLError> URLSessionTask::error() const {
    MutexLock lock(mutex_);
    return error_;
}

URLSessionTask::State URLSessionTask::state() const {
    MutexLock lock(mutex_);
    return state_;
}

}  // namespace orbelan::platform
