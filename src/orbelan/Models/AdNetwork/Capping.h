#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>

#include "platform/Export.h"

namespace orbelan {

/// The capping record of a container: the blacklist switch and four frequency counters.
struct ORBELAN_EXPORT Capping {
    /// 1 blacklists the app; any other value does not.
    std::int64_t isBlacklist = 0;
    /// Frequency counters; decoded and kept, nothing limits requests with them.
    std::int64_t second = 0;
    std::int64_t minute = 0;
    std::int64_t hour = 0;
    std::int64_t day = 0;

    template <class C>
    void code(C& c) {
        c("blacklist", isBlacklist);
        c("second", second);
        c("minute", minute);
        c("hour", hour);
        c("day", day);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
