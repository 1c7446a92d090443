// Compiled by a test of the thread-safety build, which expects the analysis to reject it.
#include "platform/thread/Mutex.h"

namespace {

class Counter {
public:
    void add() {
        orbelan::platform::MutexLock lock(mutex_);
        ++value_;
    }
    int read() const { return value_; }  // reads without the lock

private:
    mutable orbelan::platform::Mutex mutex_;
    int value_ GUARDED_BY(mutex_) = 0;
};

}  // namespace

int main() {
    Counter counter;
    counter.add();
    return counter.read();
}
