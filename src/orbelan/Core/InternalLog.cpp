#include "orbelan/Core/InternalLog.h"

#include "platform/thread/Mutex.h"

namespace orbelan {
namespace {

struct ReceiverSlot {
    platform::Mutex lock;
    std::weak_ptr<InternalLog::Receiver> receiver GUARDED_BY(lock);
};

ReceiverSlot& slot() {
    static ReceiverSlot instance;
    return instance;
}

}  // namespace

void InternalLog::write(std::string_view message, std::optional<LogFilterKind> kind, std::string_view function,
                        std::int64_t line) {
    std::shared_ptr<Receiver> receiver;
    {
        auto& s = slot();
        platform::MutexLock guard(s.lock);
        receiver = s.receiver.lock();
    }
    if (receiver) receiver->internalLog(std::string(message), kind, std::string(function), line);
}

void InternalLog::setReceiver(std::weak_ptr<Receiver> receiver) {
    auto& s = slot();
    platform::MutexLock guard(s.lock);
    s.receiver = std::move(receiver);
}

}  // namespace orbelan
