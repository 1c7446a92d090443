/*
 * Sets the volume of the one shared session and records what an observer hears: 7 arrives as 1.0,
 * -1 as 0.0. The observer must be removed before the test ends, because it writes to a local
 * vector.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/media/AudioSession.h"

using namespace orbelan::platform;

TEST(AudioSession, ObserversHearEachChangeOfTheVolumeUntilRemoved) {
    auto& session = AudioSession::shared();
    session.setOutputVolume(0.5);
    std::vector<double> heard;
    const auto id = session.addOutputVolumeObserver([&](double volume) { heard.push_back(volume); });
    session.setOutputVolume(0.8);
    session.setOutputVolume(0.8);  // no change
    session.setOutputVolume(7);    // clamped
    session.setOutputVolume(-1);
    session.removeOutputVolumeObserver(id);
    session.setOutputVolume(0.3);
    EXPECT_EQ(heard, (std::vector<double>{0.8, 1.0, 0.0}));
    EXPECT_EQ(session.outputVolume(), 0.3);
}
