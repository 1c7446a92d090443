#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "StorageTestSupport.h"
#include "orbelan/Analytics/AnalyticsStorage.h"
#include "orbelan/Analytics/AnalyticsTestSupport.h"
#include "orbelan/Analytics/System.h"
#include "orbelan/Analytics/UserInfo.h"
#include "platform/foundation/UserDefaults.h"

namespace orbelan {
namespace {

using namespace testsupport;
using Key = Storage::Constants;

class StorageTest : public SandboxedTest {
protected:
    std::shared_ptr<platform::UserDefaults> suite(const std::string& writeKey = "key") {
        auto made = platform::UserDefaults::suite(std::string(Storage::suiteNamePrefix) + writeKey);
        EXPECT_TRUE(made.hasValue());
        return made.value();
    }
    static struct stat statOf(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info;
    }
};

TEST_F(StorageTest, ValuesComeBackAsTheyWereStored) {
    auto storage = makeStorage();
    const JSON traits(JSON::Object{{"plan", JSON("pro")}, {"age", JSON(42)}});
    storage->write(Key::anonymousId, std::optional<std::string>("anon-1"));
    storage->write(Key::userId, std::optional<std::string>("user-1"));
    storage->write(Key::traits, std::optional<JSON>(traits));
    storage->write(Key::settings, Settings("key", "https://collector.example/v1/b"));
    EXPECT_EQ(storage->read<std::string>(Key::anonymousId), "anon-1");
    EXPECT_EQ(storage->read<std::string>(Key::userId), "user-1");
    EXPECT_EQ(storage->read<JSON>(Key::traits), traits);
    EXPECT_EQ(storage->read<Settings>(Key::settings), Settings("key", "https://collector.example/v1/b"));
    // Text and data entries are told apart: each read only finds its own kind.
    EXPECT_EQ(storage->read<std::string>(Key::traits), std::nullopt);
    EXPECT_EQ(storage->read<JSON>(Key::userId), std::nullopt);
    EXPECT_EQ(storage->read<std::string>(Key::events), std::nullopt);

    // A new storage of the key, as in the next run, reads the same values from the suite's file.
    auto next = makeStorage();
    EXPECT_EQ(next->read<std::string>(Key::userId), "user-1");
    EXPECT_EQ(next->read<JSON>(Key::traits), traits);

    storage->write(Key::userId, std::optional<std::string>());
    storage->write(Key::traits, std::optional<JSON>());
    EXPECT_EQ(storage->read<std::string>(Key::userId), std::nullopt);
    EXPECT_EQ(storage->read<JSON>(Key::traits), std::nullopt);
}

TEST_F(StorageTest, EntriesOfAnotherKindReadAsNothing) {
    auto storage = makeStorage();
    auto values = suite();
    values->set("orbelan.userId", platform::UserDefaults::Value(std::int64_t{7}));
    values->set("orbelan.traits", platform::UserDefaults::Value(platform::UserDefaults::Data{"not json"}));
    values->set("orbelan.settings", platform::UserDefaults::Value(platform::UserDefaults::Data{"[1]"}));
    EXPECT_EQ(storage->read<std::string>(Key::userId), std::nullopt);
    EXPECT_EQ(storage->read<JSON>(Key::traits), std::nullopt);
    EXPECT_EQ(storage->read<Settings>(Key::settings), std::nullopt);
}

TEST_F(StorageTest, TheSuiteFileIsPrivateAndWrittenOnlyWhenAValueChanges) {
    auto storage = makeStorage();
    storage->write(Key::userId, std::optional<std::string>("user-1"));
    const auto path = suite()->path();
    const auto first = statOf(path);
    EXPECT_EQ(first.st_mode & 0777, 0600u);
    EXPECT_EQ(statOf(path.substr(0, path.rfind('/'))).st_mode & 0777, 0700u);
    // Every write ends with a synchronisation, which leaves an unchanged suite alone: the file is
    // replaced (a new inode) only when something changed.
    storage->write(Key::userId, std::optional<std::string>("user-1"));
    for (int i = 0; i < 5; ++i) storage->write(Key::events, storedEvent(std::to_string(i)));
    EXPECT_EQ(statOf(path).st_ino, first.st_ino);
    (void)storage->readEventFiles(Key::events);  // finishing a file moves the index
    EXPECT_NE(statOf(path).st_ino, first.st_ino);
    EXPECT_EQ(suite()->integer("orbelan.events"), 1);
}

TEST_F(StorageTest, FollowsTheEngineStatesOnTheMainQueue) {
    Store store;
    auto storage = Storage::make("key");
    AnalyticsStorage::persistStates(store, storage);
    auto config = std::make_shared<Configuration>("key");
    UserInfo user;
    user.anonymousId = "anon-1";
    user.userId = "user-1";
    store.provide(user);
    System system;
    system.configuration = config;
    store.provide(system);
    // Nothing is written before the main queue delivers the states.
    EXPECT_EQ(storage->read<std::string>(Key::anonymousId), std::nullopt);
    drainMainQueue();
    EXPECT_EQ(storage->read<std::string>(Key::anonymousId), "anon-1");
    EXPECT_EQ(storage->read<std::string>(Key::userId), "user-1");
    // A System state without settings leaves the stored settings alone.
    storage->write(Key::settings, Settings("key", "https://collector.example/v1/b"));
    store.dispatch(System::ToggleEnabledAction(false));
    drainMainQueue();
    EXPECT_EQ(storage->read<Settings>(Key::settings), Settings("key", "https://collector.example/v1/b"));
    // The next delivery writes the state's anonymous id over one written directly.
    storage->write(Key::anonymousId, std::optional<std::string>("token"));
    store.dispatch(UserInfo::SetUserIdAction("user-2"));
    drainMainQueue();
    EXPECT_EQ(storage->read<std::string>(Key::anonymousId), "anon-1");
    EXPECT_EQ(storage->read<std::string>(Key::userId), "user-2");
}

}  // namespace
}  // namespace orbelan
