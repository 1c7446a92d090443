/*
 * Passes diagnostics on through one process-wide slot, which setReceiver replaces and write reads.
 */
#include "orbelan/Core/InternalLog.h"

#include "platform/thread/HookSlot.h"

namespace orbelan {
namespace {

platform::HookSlot<std::weak_ptr<InternalLog::Receiver>>& slot() {
    static platform::HookSlot<std::weak_ptr<InternalLog::Receiver>> instance;
    return instance;
}

}  // namespace

void InternalLog::write(std::string_view message, std::optional<LogFilterKind> kind, std::string_view function,
                        std::int64_t line) {
    // The locked pointer keeps the receiver alive until internalLog returns, even when its last
    // other owner lets go meanwhile.
    if (auto receiver = slot().get().lock())
        receiver->internalLog(std::string(message), kind, std::string(function), line);
}

void InternalLog::setReceiver(std::weak_ptr<Receiver> receiver) { slot().set(std::move(receiver)); }

}  // namespace orbelan
