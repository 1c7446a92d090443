#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Export.h"
#include "platform/thread/Mutex.h"

namespace orbelan::platform {

/// The process's audio output: its volume, which the person changes with the device's buttons (tests and
/// hosts call setOutputVolume for them), and who is told of a change. Safe to use from any thread;
/// observers run on the thread that changed the volume.
/// Its observers must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on the
/// main thread.
class ORBELAN_EXPORT AudioSession {
public:
    using ObserverId = std::uint64_t;

    /// The process's session.
    static AudioSession& shared();

    /// The output volume, 0 to 1.
    double outputVolume() const;
    /// Sets the volume (clamped to 0 to 1) and tells the observers when it changed.
    void setOutputVolume(double volume);
    /// Calls observer with the new volume on every change until removed.
    ObserverId addOutputVolumeObserver(std::function<void(double)> observer);
    void removeOutputVolumeObserver(ObserverId id);

private:
    AudioSession() = default;
    struct Entry {
        ObserverId id;
        std::function<void(double)> observer;
    };

    mutable Mutex mutex_;
    double volume_ GUARDED_BY(mutex_) = 0.5;
    ObserverId nextId_ GUARDED_BY(mutex_) = 1;
    std::vector<Entry> observers_ GUARDED_BY(mutex_);
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
