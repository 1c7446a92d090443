/*
 * Decides whether a playback second may get an ad from an indexed segment and remembers that it
 * did. Decoding derives the bounds from start and end; both checks then shorten them by the tail
 * and test the second against the result. The mark set by a successful existence check is what the
 * called-before check reads.
 */
#include "orbelan/Ads/Indexing/TimeCode.h"

#include <algorithm>
#include <string>

#include "platform/system/Console.h"

namespace orbelan {
namespace {

// Wide arithmetic: start and end come from outside, so end - start and hi - 11 must not overflow.
using Wide = __int128;

// Both ends are inclusive. Bounds closer together than the tail give lo above hi, a window that
// holds no second.
struct Window {
    Wide lo;
    Wide hi;
};

std::optional<Window> windowOf(const std::optional<std::vector<std::int64_t>>& bounds) {
    if (!bounds || bounds->empty()) return std::nullopt;
    // Takes the lowest and highest value, so the order of the bounds does not matter: [10, 40]
    // gives 10 to 29.
    auto [lo, hi] = std::minmax_element(bounds->begin(), bounds->end());
    return Window{*lo, Wide(*hi) - TimeCode::kTailSeconds};
}

bool contains(const Window& window, std::int64_t second) { return window.lo <= second && second <= window.hi; }

std::string describe(const std::optional<bool>& flag) {
    if (!flag) return "nil";
    return *flag ? "true" : "false";
}

std::string describe(const std::optional<std::vector<std::int64_t>>& values) {
    if (!values) return "nil";
    std::string text = "[";
    for (std::size_t i = 0; i < values->size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string((*values)[i]);
    }
    return text + "]";
}

}  // namespace

void TimeCode::deriveWindow() {
    std::int64_t s = start.value_or(0);
    std::int64_t e = end.value_or(0);
    // A missing start or end counts as 0, so an end of 30 alone gives [0, 30]. Exactly 11 seconds
    // is enough: [10, 21] leaves the single second 10.
    if (Wide(e) - Wide(s) >= kTailSeconds) {
        timecode = std::vector<std::int64_t>{s, e};
    } else {
        timecode.reset();
    }
}

bool TimeCode::checkTimeCodeExist(std::int64_t second) {
    bool inside = false;
    // The mark is set only on a match and is not cleared by a miss, so an earlier mark survives.
    if (auto window = windowOf(timecode); window && contains(*window, second)) {
        hasLoadAdBefore = true;
        inside = true;
    }
    platform::Console::writeLine("2:" + describe(hasLoadAdBefore));
    return inside;
}

bool TimeCode::checkCalledAdBefore(std::int64_t second) const {
    if (!hasLoadAdBefore) return false;
    auto window = windowOf(timecode);
    if (!window || !contains(*window, second) || !*hasLoadAdBefore) return false;
    platform::Console::writeLine("hasLoadAdBefore:" + describe(hasLoadAdBefore) + " true longest " +
                                 describe(timecode) + " , timecodeofUSer:" + std::to_string(second));
    return true;
}

}  // namespace orbelan
