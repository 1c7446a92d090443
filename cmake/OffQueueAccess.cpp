// Compiled by a test of the thread-safety build, which expects the analysis to reject it.
#include <memory>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/QueueRole.h"

namespace {

class Counter {
public:
    void add() {
        queue_->sync([this] {
            orbelan::platform::assertOnQueue(*queue_, role_, "Counter");
            ++value_;
        });
    }
    int read() const { return value_; }  // reads off the queue

private:
    const std::shared_ptr<orbelan::platform::DispatchQueue> queue_ = orbelan::platform::DispatchQueue::make("counter");
    orbelan::platform::QueueRole role_;
    int value_ GUARDED_BY(role_) = 0;
};

}  // namespace

int main() {
    Counter counter;
    counter.add();
    return counter.read();
}
