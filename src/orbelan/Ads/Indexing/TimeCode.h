#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Export.h"

namespace orbelan {

/// One indexed segment of a content: a window of playback seconds with keywords. A time code
/// serves at most one contextual ad: the first successful checkTimeCodeExist marks it.
struct ORBELAN_EXPORT TimeCode {
    /// Seconds that every eligibility window leaves out before its end.
    static constexpr std::int64_t kTailSeconds = 11;

    /// The window bounds [start, end], set by decoding only when the segment lasts 11 seconds or more.
    std::optional<std::vector<std::int64_t>> timecode;
    std::optional<std::vector<std::string>> keywords;
    /// Never filled by decoding.
    std::optional<std::vector<double>> doubleTimeCode;
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    /// Absent until the first successful checkTimeCodeExist, true from then on.
    std::optional<bool> hasLoadAdBefore;

    /// Whether second lies in the window [lowest bound, highest bound - 11]; marks the time code
    /// when it does. Prints "2:" and the mark.
    bool checkTimeCodeExist(std::int64_t second);
    /// Whether the time code is marked and second lies in its window.
    bool checkCalledAdBefore(std::int64_t second) const;

    template <class C>
    void code(C& c) {
        c("keywords", keywords);
        c("start", start);
        c("end", end);
        if constexpr (C::isDecoding) deriveWindow();
    }

private:
    void deriveWindow();
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
