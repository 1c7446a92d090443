/*
 * Asks the queue, in debug builds, whether the caller is running its tasks; the role stays unnamed
 * because only the annotation uses it.
 */
#include "platform/dispatch/QueueRole.h"

#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/system/Fatal.h"

namespace orbelan::platform {

void assertOnQueue(const DispatchQueue& queue, const QueueRole&, std::string_view where) {
#ifndef NDEBUG
    if (!queue.isCurrent()) fatalError(std::string(where) + " must run on the queue " + queue.label());
#else
    (void)queue;
    (void)where;
#endif
}

}  // namespace orbelan::platform
