#include "orbelan/Analytics/Analytics.h"

#include "platform/thread/Mutex.h"

namespace orbelan {
namespace {

struct ReceiverSlot {
    platform::Mutex lock;
    std::weak_ptr<Analytics::InternalLogReceiver> receiver GUARDED_BY(lock);
};

ReceiverSlot& slot() {
    static ReceiverSlot instance;
    return instance;
}

}  // namespace

void Analytics::internalLog(std::string_view message, std::optional<LogFilterKind> kind, std::string_view function,
                            std::int64_t line) {
    std::shared_ptr<InternalLogReceiver> receiver;
    {
        auto& s = slot();
        platform::MutexLock guard(s.lock);
        receiver = s.receiver.lock();
    }
    if (receiver) receiver->internalLog(std::string(message), kind, std::string(function), line);
}

void Analytics::setInternalLogReceiver(std::weak_ptr<InternalLogReceiver> receiver) {
    auto& s = slot();
    platform::MutexLock guard(s.lock);
    s.receiver = std::move(receiver);
}

}  // namespace orbelan
