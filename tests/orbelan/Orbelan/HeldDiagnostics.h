#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Diagnostics.h"
#include "platform/dispatch/DispatchQueue.h"

namespace orbelan::test {

/// While it lives, the host's diagnostics handler: it notes shutdown's lines, and holds each kit thread (never the
/// main one) that writes a line holds() picks until letGo(), as a host's slow sink would. A held thread goes on by
/// itself after a minute, so that a failed test never hangs on it.
class HeldDiagnostics {
public:
    explicit HeldDiagnostics(std::function<bool(std::string_view line)> holds);
    ~HeldDiagnostics();
    HeldDiagnostics(const HeldDiagnostics&) = delete;
    HeldDiagnostics& operator=(const HeldDiagnostics&) = delete;

    /// Whether a thread is or was held, once one is or bound has passed.
    bool waitUntilHolding(std::chrono::steady_clock::duration bound);
    /// Lets the held threads, and any later one, go on.
    void letGo();
    /// Shutdown's lines (those holding "Shutdown: ") so far.
    std::vector<std::string> shutdownLines() const;

private:
    void take(std::string_view line);

    std::function<bool(std::string_view)> holds_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool letGo_ = false;
    std::vector<std::string> shutdownLines_;
};

inline HeldDiagnostics::HeldDiagnostics(std::function<bool(std::string_view line)> holds) : holds_(std::move(holds)) {
    Diagnostics::setHandler([this](Diagnostics::Level, std::string_view line) { take(line); });
}

inline HeldDiagnostics::~HeldDiagnostics() {
    letGo();
    Diagnostics::setHandler(nullptr);
}

inline bool HeldDiagnostics::waitUntilHolding(std::chrono::steady_clock::duration bound) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, bound, [&] { return holding_; });
}

inline void HeldDiagnostics::letGo() {
    std::lock_guard<std::mutex> guard(lock_);
    letGo_ = true;
    changed_.notify_all();
}

inline std::vector<std::string> HeldDiagnostics::shutdownLines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return shutdownLines_;
}

inline void HeldDiagnostics::take(std::string_view line) {
    std::unique_lock<std::mutex> guard(lock_);
    if (line.find("Shutdown: ") != std::string_view::npos) shutdownLines_.emplace_back(line);
    if (letGo_ || platform::isMainThread() || !holds_(line)) return;
    holding_ = true;
    changed_.notify_all();
    changed_.wait_for(guard, std::chrono::minutes(1), [&] { return letGo_; });
}

}  // namespace orbelan::test
