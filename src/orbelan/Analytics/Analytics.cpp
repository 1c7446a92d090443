#include "orbelan/Analytics/Analytics.h"

namespace orbelan {

void Analytics::internalLog(std::string_view message, std::optional<LogFilterKind> kind, std::string_view function,
                            std::int64_t line) {
    InternalLog::write(message, kind, function, line);
}

void Analytics::setInternalLogReceiver(std::weak_ptr<InternalLogReceiver> receiver) {
    InternalLog::setReceiver(std::move(receiver));
}

}  // namespace orbelan
