#include "orbelan/Core/InternalLog.h"

#include <mutex>

namespace orbelan {
namespace {

struct ReceiverSlot {
    std::mutex lock;
    std::weak_ptr<InternalLog::Receiver> receiver;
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
        std::lock_guard guard(slot().lock);
        receiver = slot().receiver.lock();
    }
    if (receiver) receiver->internalLog(std::string(message), kind, std::string(function), line);
}

void InternalLog::setReceiver(std::weak_ptr<Receiver> receiver) {
    std::lock_guard guard(slot().lock);
    slot().receiver = std::move(receiver);
}

}  // namespace orbelan
