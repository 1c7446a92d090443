#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/net/HTTPURLResponse.h"
#include "platform/net/URLError.h"
#include "platform/net/URLRequest.h"
#include "platform/thread/Mutex.h"

namespace orbelan::platform {

/// One transfer of a URLSession: made suspended, started by resume(), reported to the session's delegate.
class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
public:
    /// Where a task is in its life.
    enum class State : int { running = 0, suspended = 1, canceling = 2, completed = 3 };

    /// Internal state shared with the session's network thread; defined in URLSession.cpp.
    struct Core;

    /// Made by URLSession::dataTask / uploadTask only; sequence is the task's place among every task of the process.
    URLSessionTask(std::shared_ptr<Core> core, std::uint64_t identifier, std::uint64_t sequence, URLRequest request,
                   std::optional<std::filesystem::path> uploadFile);
    URLSessionTask(const URLSessionTask&) = delete;
    URLSessionTask& operator=(const URLSessionTask&) = delete;

    /// The identifier of the task, unique within its session.
    std::uint64_t taskIdentifier() const { return identifier_; }
    /// The request as given when the task was made.
    const URLRequest& originalRequest() const { return originalRequest_; }
    /// The request as last sent: its URL is the one redirects led to.
    URLRequest currentRequest() const;
    /// The file whose bytes an upload task sends as its body.
    const std::optional<std::filesystem::path>& uploadFile() const { return uploadFile_; }
    /// The HTTP answer's status and header, once they have arrived.
    std::optional<HTTPURLResponse> response() const;
    /// The transport error the task ended with, if it failed.
    std::optional<URLError> error() const;
    /// The task's state.
    State state() const;

    /// Starts a suspended task; does nothing otherwise.
    void resume();
    /// Stops the task. An answer that has already arrived whole is taken in first, and the task completes as answered;
    /// otherwise the delegate hears of its completion with a cancelled error (unless it had completed), and a request
    /// under way ends with its connection reset, so that nothing the kernel held of it goes out later.
    void cancel();
    /// Has the task's session take in at once what has already arrived for its running tasks, waiting for
    /// nothing more, then calls done on the session's delegate queue after the delegate calls this gave rise to
    /// (the completions of the tasks whose answers had arrived in full among them). One call serves every task
    /// of the session.
    void readArrived(std::function<void()> done);
    /// cancel, then done on the session's delegate queue after the task's completion, whichever it was (also when the
    /// task had completed before). The work is bounded, so a caller may wait for done rather than for a share of time.
    void cancelUnlessArrived(std::function<void()> done);

private:
    friend struct Core;

    std::shared_ptr<Core> core_;
    const std::uint64_t identifier_;
    // Tasks are numbered in the order they are made, across sessions: the send deadline covers the ones made
    // before URLSession::endRequestCover.
    const std::uint64_t sequence_;
    const URLRequest originalRequest_;
    const std::optional<std::filesystem::path> uploadFile_;

    mutable Mutex mutex_;
    State state_ GUARDED_BY(mutex_) = State::suspended;
    std::optional<URL> currentURL_ GUARDED_BY(mutex_);
    std::optional<HTTPURLResponse> response_ GUARDED_BY(mutex_);
    std::optional<URLError> error_ GUARDED_BY(mutex_);
};

}  // namespace orbelan::platform
