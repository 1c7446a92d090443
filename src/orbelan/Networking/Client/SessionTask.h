#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "orbelan/Utils/Delegate.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/net/URLError.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLSession.h"

namespace orbelan {

/// One send of a request on a Session: the built URL request, its platform task, the answer body as it
/// arrives, and the one-shot result box run when the task completes.
class SessionTask {
public:
    /// What a completed platform task leaves: the body received (empty when none), the response, the error.
    struct Outcome {
        std::vector<std::uint8_t> data;
        std::optional<platform::HTTPURLResponse> response;
        std::optional<platform::URLError> error;
    };

    /// Makes the platform task on session (an upload of file when one is given) without resuming it.
    SessionTask(const std::shared_ptr<platform::URLSession>& session, platform::URLRequest request,
                const std::optional<std::filesystem::path>& file);
    SessionTask(const SessionTask&) = delete;
    SessionTask& operator=(const SessionTask&) = delete;

    /// The URL request as built.
    const platform::URLRequest& request() const { return request_; }
    /// The URL session that runs the task, while it exists.
    std::shared_ptr<platform::URLSession> session() const { return session_.lock(); }
    /// The platform task.
    const std::shared_ptr<platform::URLSessionTask>& task() const { return task_; }
    /// The body received so far; touched only on the URL session's delegate queue once the task runs.
    std::vector<std::uint8_t>& mutableData() { return mutableData_; }

    /// The result box: set before the task is resumed, run once on the delegate queue when it completes.
    Delegate<Outcome, void> onResult;

private:
    const platform::URLRequest request_;
    const std::weak_ptr<platform::URLSession> session_;
    const std::shared_ptr<platform::URLSessionTask> task_;
    std::vector<std::uint8_t> mutableData_;
};

}  // namespace orbelan
