/*
 * Keeps the process-wide output volume and the observers of its changes behind one mutex. A change
 * is stored under the lock, then announced on the calling thread from a copy of the observer list.
 */
#include "platform/media/AudioSession.h"

#include <algorithm>

namespace orbelan::platform {

AudioSession& AudioSession::shared() {
    // Never deleted, so it stays usable while static objects are destroyed at exit.
    static AudioSession* session = new AudioSession();
    return *session;
}

double AudioSession::outputVolume() const {
    MutexLock lock(mutex_);
    return volume_;
}

void AudioSession::setOutputVolume(double volume) {
    std::vector<Entry> toCall;
    {
        MutexLock lock(mutex_);
        volume = std::clamp(volume, 0.0, 1.0);
        // Compared after clamping: 1.5 on a volume already at 1.0 notifies nobody.
        if (volume == volume_) return;
        volume_ = volume;
        toCall = observers_;
    }
    // Called without the lock, so that an observer may read the volume or remove itself.
    for (const auto& entry : toCall) entry.observer(volume);
}

AudioSession::ObserverId AudioSession::addOutputVolumeObserver(std::function<void(double)> observer) {
    MutexLock lock(mutex_);
    const ObserverId id = nextId_++;
    observers_.push_back({id, std::move(observer)});
    return id;
}

void AudioSession::removeOutputVolumeObserver(ObserverId id) {
    MutexLock lock(mutex_);
    std::erase_if(observers_, [id](const Entry& entry) { return entry.id == id; });
}

}  // namespace orbelan::platform
