#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace orbelan::testsupport {

/// A one-way gate between threads: closed until open() is called, then open for good. A waiter always has a bound,
/// so that a test whose other side never comes fails rather than hangs.
class Gate {
public:
    /// Opens the gate: every waiter goes on, now and later.
    void open() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    /// Whether the gate is open.
    bool isOpen() const {
        std::lock_guard<std::mutex> guard(lock_);
        return open_;
    }
    /// Waits until the gate is open or bound has passed; true when it is open.
    bool wait(std::chrono::steady_clock::duration bound = std::chrono::seconds(10)) const {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, bound, [&] { return open_; });
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool open_ = false;
};

/// Gates that one owner opens together when it ends (a fixture's TearDown, say), so that whatever waits on them has
/// its way out however the test ended.
class Gates {
public:
    ~Gates() { openAll(); }
    /// A new gate, closed until opened or until openAll.
    std::shared_ptr<Gate> make() {
        auto gate = std::make_shared<Gate>();
        std::lock_guard<std::mutex> guard(lock_);
        gates_.push_back(gate);
        return gate;
    }
    /// Opens every gate made so far.
    void openAll() {
        std::vector<std::shared_ptr<Gate>> gates;
        {
            std::lock_guard<std::mutex> guard(lock_);
            gates = gates_;
        }
        for (const auto& gate : gates) gate->open();
    }

private:
    std::mutex lock_;
    std::vector<std::shared_ptr<Gate>> gates_;
};

}  // namespace orbelan::testsupport
