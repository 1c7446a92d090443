#pragma once

#include <string_view>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {

class DispatchQueue;

/// A serial queue as the thread-safety analysis sees it, as mainQueueRole is for the main queue: state
/// confined to the queue is marked GUARDED_BY(its role), code that runs only there REQUIRES(the role), and
/// each task that reaches such code calls assertOnQueue() first. Nothing is locked; it only names the rule.
class ORBELAN_CAPABILITY("serial queue") QueueRole {};

/// In debug builds, stops the process with a message naming where when the caller is not running one of
/// queue's tasks; in release builds it checks nothing. Either way it tells the analysis that the caller
/// holds role from here on.
void assertOnQueue(const DispatchQueue& queue, const QueueRole& role, std::string_view where)
    ORBELAN_ASSERT_CAPABILITY(role);

}  // namespace orbelan::platform
