/*
 * Stores the screen metrics in one process-wide record under a mutex, copying each value in and
 * out whole; the two scales are independent, so setting one leaves the other.
 */
#include "platform/device/Screen.h"

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

struct Metrics {
    Screen::Rect bounds;
    double scale = 1;
    double nativeScale = 1;
};

Mutex gScreenMutex;
Metrics gMetrics GUARDED_BY(gScreenMutex);

}  // namespace

Screen::Rect Screen::bounds() {
    MutexLock lock(gScreenMutex);
    return gMetrics.bounds;
}

double Screen::scale() {
    MutexLock lock(gScreenMutex);
    return gMetrics.scale;
}

double Screen::nativeScale() {
    MutexLock lock(gScreenMutex);
    return gMetrics.nativeScale;
}

void Screen::setBounds(Rect bounds) {
    MutexLock lock(gScreenMutex);
    gMetrics.bounds = bounds;
}

void Screen::setScale(double scale) {
    MutexLock lock(gScreenMutex);
    gMetrics.scale = scale;
}

void Screen::setNativeScale(double nativeScale) {
    MutexLock lock(gScreenMutex);
    gMetrics.nativeScale = nativeScale;
}

void Screen::reset() {
    MutexLock lock(gScreenMutex);
    // The defaults come from the member initialisers of Metrics, so a field added there is reset
    // here too.
    gMetrics = Metrics{};
}

}  // namespace orbelan::platform
