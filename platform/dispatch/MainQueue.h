#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <string_view>

#include "platform/Export.h"
#include "platform/thread/Mutex.h"

namespace orbelan::platform {

/// The main queue as the thread-safety analysis sees it: state confined to the main queue is marked
/// GUARDED_BY(platform::mainQueueRole), code that runs only there is marked REQUIRES(platform::mainQueueRole),
/// and each way into such code calls assertOnMainQueue() first. Nothing is locked; it only names the rule.
class ORBELAN_CAPABILITY("main queue") MainQueueRole {};

/// The one role object the annotations name.
inline MainQueueRole mainQueueRole;

/// In debug builds, stops the process with a message naming where when the caller is not on the main
/// queue (the main thread); in release builds it checks nothing. Either way it tells the analysis that
/// the caller is there from here on.
ORBELAN_EXPORT void assertOnMainQueue(std::string_view where) ORBELAN_ASSERT_CAPABILITY(mainQueueRole);

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
