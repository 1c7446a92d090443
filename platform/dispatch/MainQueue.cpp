/*
 * Checks, in debug builds, that the caller is on the main thread, whichever queue's task it is
 * running.
 */
#include "platform/dispatch/MainQueue.h"

#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/system/Fatal.h"

namespace orbelan::platform {

void assertOnMainQueue(std::string_view where) {
#ifndef NDEBUG
    if (!isMainThread()) fatalError(std::string(where) + " must be called on the main queue");
#else
    (void)where;
#endif
}

}  // namespace orbelan::platform
