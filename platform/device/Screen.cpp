#include "platform/device/Screen.h"

#include <mutex>

namespace orbelan::platform {
namespace {

struct Metrics {
    Screen::Rect bounds;
    double scale = 1;
    double nativeScale = 1;
};

std::mutex gMutex;
Metrics gMetrics;

}  // namespace

Screen::Rect Screen::bounds() {
    std::lock_guard lock(gMutex);
    return gMetrics.bounds;
}

double Screen::scale() {
    std::lock_guard lock(gMutex);
    return gMetrics.scale;
}

double Screen::nativeScale() {
    std::lock_guard lock(gMutex);
    return gMetrics.nativeScale;
}

void Screen::setBounds(Rect bounds) {
    std::lock_guard lock(gMutex);
    gMetrics.bounds = bounds;
}

void Screen::setScale(double scale) {
    std::lock_guard lock(gMutex);
    gMetrics.scale = scale;
}

void Screen::setNativeScale(double nativeScale) {
    std::lock_guard lock(gMutex);
    gMetrics.nativeScale = nativeScale;
}

void Screen::reset() {
    std::lock_guard lock(gMutex);
    gMetrics = Metrics{};
}

}  // namespace orbelan::platform
