#include "platform/device/Screen.h"

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

struct Metrics {
    Screen::Rect bounds;
    double scale = 1;
    double nativeScale = 1;
};

Mutex gMutex;
Metrics gMetrics GUARDED_BY(gMutex);

}  // namespace

Screen::Rect Screen::bounds() {
    MutexLock lock(gMutex);
    return gMetrics.bounds;
}

double Screen::scale() {
    MutexLock lock(gMutex);
    return gMetrics.scale;
}

double Screen::nativeScale() {
    MutexLock lock(gMutex);
    return gMetrics.nativeScale;
}

void Screen::setBounds(Rect bounds) {
    MutexLock lock(gMutex);
    gMetrics.bounds = bounds;
}

void Screen::setScale(double scale) {
    MutexLock lock(gMutex);
    gMetrics.scale = scale;
}

void Screen::setNativeScale(double nativeScale) {
    MutexLock lock(gMutex);
    gMetrics.nativeScale = nativeScale;
}

void Screen::reset() {
    MutexLock lock(gMutex);
    gMetrics = Metrics{};
}

}  // namespace orbelan::platform
