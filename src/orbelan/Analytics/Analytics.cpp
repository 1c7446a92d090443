#include "orbelan/Analytics/Analytics.h"

#include <mutex>

namespace orbelan {
namespace {

struct ReceiverSlot {
    std::mutex lock;
    std::weak_ptr<Analytics::InternalLogReceiver> receiver;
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
        std::lock_guard guard(slot().lock);
        receiver = slot().receiver.lock();
    }
    if (receiver) receiver->internalLog(std::string(message), kind, std::string(function), line);
}

void Analytics::setInternalLogReceiver(std::weak_ptr<InternalLogReceiver> receiver) {
    std::lock_guard guard(slot().lock);
    slot().receiver = std::move(receiver);
}

}  // namespace orbelan
